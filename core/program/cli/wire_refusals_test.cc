// Refusals of requests over the limit: none is lost when every thread of
// the set is still busy sending.
#include "core/program/cli/wire_refusals.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace fernwick::client {
namespace {

TEST(WireRefusals, AFullSetSendsOnTheCallersThread) {
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  std::vector<std::string> sent;
  // The first two sends hang until released, as posts to a stalled bus do.
  WireRefusals refusals(2, [&](const std::string& id) {
    std::unique_lock lk(mu);
    sent.push_back(id);
    cv.notify_all();
    if (id != "third") cv.wait(lk, [&] { return release; });
  });
  refusals.Refuse("first");
  refusals.Refuse("second");
  {
    std::unique_lock lk(mu);
    ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(30), [&] { return sent.size() == 2; }));
  }
  // Both threads are taken: the third is sent before Refuse returns.
  refusals.Refuse("third");
  {
    std::lock_guard lk(mu);
    EXPECT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent.back(), "third");
    release = true;
  }
  cv.notify_all();
  refusals.Close();
  refusals.Refuse("after close");
  EXPECT_EQ(sent.size(), 3u);
}

}  // namespace
}  // namespace fernwick::client
