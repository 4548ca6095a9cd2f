#include "core/shell/notices/hub.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace fernwick::notices {
namespace {

using namespace std::chrono_literals;

shellapi::Notice Open(std::string url) { return {.type = "openURL", .detail = std::move(url)}; }

TEST(Hub, DeliversToEverySubscriberUntilUnsubscribed) {
  Hub h;
  EXPECT_FALSE(h.Deliver(Open("a")));
  EXPECT_FALSE(h.DeliverOrWait(0s, Open("a")));
  std::vector<std::string> one, two;
  auto id1 = h.Subscribe([&](const shellapi::Notice& n) { one.push_back(n.detail); return true; });
  h.Subscribe([&](const shellapi::Notice& n) { two.push_back(n.detail); return false; });
  EXPECT_TRUE(h.Deliver(Open("b")));
  h.Unsubscribe(id1);
  // The one subscriber left drops it (a full inbox): not delivered, so the
  // caller falls back, even with time to wait.
  EXPECT_FALSE(h.Deliver(Open("c")));
  EXPECT_FALSE(h.DeliverOrWait(60s, Open("d")));
  EXPECT_EQ(one, std::vector<std::string>{"b"});
  EXPECT_EQ(two, (std::vector<std::string>{"b", "c", "d"}));
}

TEST(Hub, WaitsForAFirstSubscriber) {
  Hub h;
  std::mutex mu;
  std::vector<std::string> got;
  std::thread late([&] {
    // Subscribes while the delivery below waits (or just before it).
    h.Subscribe([&](const shellapi::Notice& n) {
      std::lock_guard lk(mu);
      got.push_back(n.detail);
      return true;
    });
  });
  EXPECT_TRUE(h.DeliverOrWait(60s, Open("x")));
  late.join();
  std::lock_guard lk(mu);
  EXPECT_EQ(got, std::vector<std::string>{"x"});
}

}  // namespace
}  // namespace fernwick::notices
