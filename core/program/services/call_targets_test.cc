#include "core/program/services/call_targets.h"

#include <gtest/gtest.h>

#include "lib/base/file_util.h"
#include "lib/json/reader.h"

namespace fernwick::svchost {
namespace {

constexpr char kCaller[] = "0123456789abcdef";
constexpr char kService[] = "fedcba9876543210";

pageapps::Record App(std::string id, std::string name) {
  pageapps::Record r;
  r.id = std::move(id);
  r.name = std::move(name);
  r.owner = "yours";
  return r;
}

class CallTargetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = pageapps::Store::Open(dir_.path());
    ASSERT_TRUE(s) << s.error().message();
    store_ = std::move(*s);
    ASSERT_TRUE(store_->Put(App(kCaller, "Board")));
    pageapps::Record svc = App(kService, "Notes");
    svc.windowless = true;
    svc.service_name = "notes";
    svc.provides = json::Read(R"({"name":"notes","summary":"Keeps notes.","ops":{}})").value();
    ASSERT_TRUE(store_->Put(svc));
  }
  base::ScopedTempDir dir_;
  std::shared_ptr<pageapps::Store> store_;
};

TEST_F(CallTargetsTest, KeptUntilTheStoreChangesThenReadAgain) {
  CallTargets targets;
  auto first = targets.Of(store_, kCaller, "notes");
  ASSERT_TRUE(first->caller && first->service);
  EXPECT_EQ(first->service->id, kService);
  EXPECT_EQ(first->summary, "Keeps notes.");
  EXPECT_EQ(targets.Of(store_, kCaller, "notes"), first);
  // Each pair is its own: an unknown service name is kept as unknown.
  auto none = targets.Of(store_, kCaller, "clock");
  EXPECT_NE(none, first);
  EXPECT_FALSE(none->service);
  // Every caller of one service shares what is built of it.
  auto stranger = targets.Of(store_, "1111111111111111", "Notes");
  EXPECT_FALSE(stranger->caller);
  EXPECT_EQ(stranger->spec, first->spec);

  // Any change of the store, to either record or another, starts over.
  ASSERT_TRUE(store_->Update(kCaller, [](pageapps::Record& r) { r.owner = "elsewhere"; }));
  auto after = targets.Of(store_, kCaller, "notes");
  EXPECT_NE(after, first);
  EXPECT_NE(after->spec, first->spec);
  EXPECT_EQ(after->caller->owner, "elsewhere");
  ASSERT_TRUE(store_->Remove(kService));
  EXPECT_FALSE(targets.Of(store_, kCaller, "notes")->service);

  // Another store (the apps opened again) shares nothing with the first.
  auto other = pageapps::Store::Open(dir_.path());
  ASSERT_TRUE(other);
  std::shared_ptr<pageapps::Store> reopened = std::move(*other);
  auto again = targets.Of(reopened, kCaller, "notes");
  EXPECT_EQ(again->caller->owner, "elsewhere");
  EXPECT_FALSE(again->service);
}

}  // namespace
}  // namespace fernwick::svchost
