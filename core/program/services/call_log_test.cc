#include "core/program/services/call_log.h"

#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace fernwick::svchost {
namespace {

struct Written {
  std::string id, kind;
  std::thread::id on;
  bool timed;
};

// Lines go out in their order, off the caller's thread, each with the time
// it was added; Close writes what waits; later lines their callers write.
TEST(CallLog, LinesKeepTheirOrderOffTheCallersThread) {
  std::mutex mu;
  std::vector<Written> got;
  CallLog log([&](const std::string& id, std::vector<pageapps::Activity> entries) {
    std::lock_guard lk(mu);
    for (const pageapps::Activity& e : entries) got.push_back({id, e.kind, std::this_thread::get_id(), e.at.set});
  });
  for (int i = 0; i < 100; ++i) log.Add("app" + std::to_string(i % 3), pageapps::Activity::Of(std::to_string(i)));
  log.Close();
  log.Add("late", pageapps::Activity::Of("after"));
  std::lock_guard lk(mu);
  ASSERT_EQ(got.size(), 101u);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(got[i].id, "app" + std::to_string(i % 3));
    EXPECT_EQ(got[i].kind, std::to_string(i));
    EXPECT_NE(got[i].on, std::this_thread::get_id()) << i;
    EXPECT_TRUE(got[i].timed);
  }
  EXPECT_EQ(got[100].kind, "after");
  EXPECT_EQ(got[100].on, std::this_thread::get_id());
}

// Past its bound, a caller writes what waits and then its own line itself:
// nothing is dropped and the order holds whoever writes.
TEST(CallLog, PastTheBoundTheCallerWritesInOrder) {
  for (size_t limit : {0, 1}) {
    std::mutex mu;
    std::vector<Written> got;
    CallLog log(
        [&](const std::string& id, std::vector<pageapps::Activity> entries) {
          std::lock_guard lk(mu);
          for (const pageapps::Activity& e : entries) got.push_back({id, e.kind, std::this_thread::get_id(), e.at.set});
        },
        limit);
    for (int i = 0; i < 200; ++i) log.Add("x", pageapps::Activity::Of(std::to_string(i)));
    log.Close();
    std::lock_guard lk(mu);
    ASSERT_EQ(got.size(), 200u) << limit;
    for (int i = 0; i < 200; ++i) {
      EXPECT_EQ(got[i].kind, std::to_string(i)) << limit;
      if (limit == 0) {
        EXPECT_EQ(got[i].on, std::this_thread::get_id());
      }
    }
  }
}

}  // namespace
}  // namespace fernwick::svchost
