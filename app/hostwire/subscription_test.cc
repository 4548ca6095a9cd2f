#include "app/hostwire/subscription.h"

#include <gtest/gtest.h>

#include <memory>

namespace fernwick::app::hostwire {
namespace {

TEST(HostSubscription, CancelRunsTheActionOnce) {
  int runs = 0;
  auto s = std::make_shared<HostSubscription>([&] { ++runs; });
  EXPECT_TRUE(s->armed());
  s->cancel();
  s->cancel();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(s->armed());
}

TEST(HostSubscription, DroppingRunsNothing) {
  int runs = 0;
  {
    auto s = std::make_shared<HostSubscription>([&] { ++runs; });
  }
  EXPECT_EQ(runs, 0);
  HostSubscription empty;
  empty.cancel();
  EXPECT_FALSE(empty.armed());
}

TEST(HostSubscription, ACancelFromInsideTheActionDoesNothing) {
  int runs = 0;
  std::shared_ptr<HostSubscription> s;
  s = std::make_shared<HostSubscription>([&] {
    ++runs;
    s->cancel();
  });
  s->cancel();
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace fernwick::app::hostwire
