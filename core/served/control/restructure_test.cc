// POST /v1/restructure carried out: the answer, the op record, and the save
// tokens that follow moved documents and leave with trashed ones.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <filesystem>

#include "core/served/storage/page_state_store.h"
#include "core/served/control/control_fixture.h"
#include "lib/json/reader.h"
#include "core/served/front/front.h"

namespace fernwick::servedcontrol {
namespace {

using testing::Answer;
using testing::ControlTest;

class Restructure : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    // No live-room service runs here: the operations go ahead unasked.
    host->DetachService(true);
  }
  pagetokens::PageTokenStore& Tokens() { return host->Front("r1")->tokens(); }
  bool Exists(const std::string& rel) { return std::filesystem::exists(dir.Sub(rel)); }
};

TEST_F(Restructure, AMoveAnswersInOrderAndTheTokenFollows) {
  Write("a.html", "<p>a</p>");
  Write(".corvanta/versions/a/1.html", "v1");
  const std::string token = Tokens().Mint("a.html");
  ASSERT_EQ(token.size(), 64u);
  const std::string cursor = host->events().CurrentCursor();
  Answer a = Post("/v1/restructure", R"({"root":"r1","kind":"move","opId":"6666666666666666",)"
                                     R"("steps":[{"from":"a.html","to":"b.html","blockeditorState":"move"}]})");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.type, "application/json");
  EXPECT_EQ(a.body, R"({"outcome":"committed","completed":1,"reason":null,"refusal":null,"blockeditorState":null,)"
                    R"("opId":"6666666666666666","cursor":")" + cursor + R"("})");
  EXPECT_EQ(Read("b.html"), "<p>a</p>");
  EXPECT_EQ(Read(".corvanta/versions/b/1.html"), "v1");
  EXPECT_EQ(host->PageToken("r1", "b.html"), token);
  EXPECT_EQ(host->PageToken("r1", "a.html"), "");
  EXPECT_TRUE(Do("GET", "/v1/op/6666666666666666").body.starts_with(R"({"state":"committed")"));
}

TEST_F(Restructure, TrashRetiresTheTokensOfAFolderAndFailuresAnswerTheirCode) {
  Write("d/x.html", "x");
  Write("d/y.html", "y");
  Write("keep.html", "k");
  ASSERT_FALSE(Tokens().Mint("d/x.html").empty());
  ASSERT_FALSE(Tokens().Mint("d/y.html").empty());
  const std::string kept = Tokens().Mint("keep.html");
  Answer a = Post("/v1/restructure", R"({"root":"r1","kind":"trash","steps":[{"from":"d","to":".trash/d"}]})");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_TRUE(a.body.starts_with(R"({"outcome":"committed","completed":1,)")) << a.body;
  EXPECT_EQ(Read(".trash/d/x.html"), "x");
  EXPECT_EQ(host->PageToken("r1", "d/x.html"), "");
  EXPECT_EQ(host->PageToken("r1", "d/y.html"), "");
  EXPECT_EQ(host->PageToken("r1", "keep.html"), kept);

  Write("b.html", "b");
  Answer taken = Post("/v1/restructure", R"({"root":"r1","kind":"move","opId":"7777777777777777",)"
                                         R"("steps":[{"from":"keep.html","to":"b.html"}]})");
  ASSERT_EQ(taken.status, 200) << taken.body;
  EXPECT_TRUE(taken.body.starts_with(R"({"outcome":"failed","completed":0,"reason":"EEXIST","refusal":null,)"))
      << taken.body;
  EXPECT_EQ(Read("keep.html"), "k");
  EXPECT_EQ(host->PageToken("r1", "keep.html"), kept);
  EXPECT_EQ(Do("GET", "/v1/op/7777777777777777").body.substr(0, 19), R"({"state":"refused",)");

  Answer trash_file = Post("/v1/restructure", R"({"root":"r1","kind":"empty-trash","steps":[]})");
  EXPECT_TRUE(trash_file.body.starts_with(R"({"outcome":"committed","completed":1,)")) << trash_file.body;
  EXPECT_FALSE(Exists(".trash/d"));
}

TEST_F(Restructure, APageStateFailureWithoutASystemCodeIsAnsweredByItsText) {
  Write("a.html", "a");
  ASSERT_TRUE(served::WritePageState(dir.path(), "a.html", {1, "r", "<script></script>"}, false));
  // A folder stands where the moved state would go.
  Write(".corvanta/blockeditor-state/b.html.json/x", "in the way");
  Answer a = Post("/v1/restructure", R"({"root":"r1","kind":"move",)"
                                     R"("steps":[{"from":"a.html","to":"b.html","blockeditorState":"move"}]})");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_TRUE(RE2::PartialMatch(a.body, R"re(^\{"outcome":"committed","completed":1,"reason":null,"refusal":null,)re"
                                        R"re("blockeditorState":"[^"]*b\.html\.json' is a directory",)re"))
      << a.body;
  EXPECT_EQ(Read("b.html"), "a");
}

TEST_F(Restructure, AnUnknownKindIsRefusedAfterItsIdWasClaimed) {
  Write("a.html", "a");
  const std::string cursor = host->events().CurrentCursor();
  Answer a = Post("/v1/restructure", R"({"root":"r1","kind":"paste","opId":"8888888888888888",)"
                                     R"("steps":[{"from":"a.html","to":"b.html"}]})");
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(a.body, R"({"error":"Unknown structure kind: paste"})");
  EXPECT_EQ(Do("GET", "/v1/op/8888888888888888").body, R"({"state":"refused","cursor":")" + cursor + "\"}");
  EXPECT_EQ(Read("a.html"), "a");
}

TEST_F(Restructure, WithTheServiceUnreachableNothingMoves) {
  host->DetachService(false);  // attached, but no service answers
  Write("a.html", "a");
  Answer a = Post("/v1/restructure", R"({"root":"r1","kind":"move","steps":[{"from":"a.html","to":"b.html"}]})");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_TRUE(a.body.starts_with(R"({"outcome":"refused","completed":0,"reason":"service-unavailable",)"
                                 R"("refusal":{"status":503,"code":"service-unavailable",)"
                                 R"("body":{"reason":"service-unavailable","retryable":true},)"
                                 R"("headers":{"Retry-After":"1"}},"blockeditorState":null,)"))
      << a.body;
  EXPECT_EQ(Read("a.html"), "a");
  EXPECT_FALSE(Exists("b.html"));
}

}  // namespace
}  // namespace fernwick::servedcontrol
