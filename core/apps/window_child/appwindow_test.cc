#include "core/apps/window_child/appwindow.h"

#include <stdlib.h>

#include <gtest/gtest.h>

namespace fernwick::appwindow {
namespace {

TEST(TakeActivationToken, PrefersTheActivationTokenAndClearsBoth) {
  struct Case {
    const char *activation, *startup, *want;
  };
  for (const Case& c : std::vector<Case>{{"act", "start", "act"}, {"", "start", "start"}, {nullptr, nullptr, ""}}) {
    if (c.activation) setenv("XDG_ACTIVATION_TOKEN", c.activation, 1);
    if (c.startup) setenv("DESKTOP_STARTUP_ID", c.startup, 1);
    EXPECT_EQ(TakeActivationToken(), c.want);
    EXPECT_EQ(getenv("XDG_ACTIVATION_TOKEN"), nullptr);
    EXPECT_EQ(getenv("DESKTOP_STARTUP_ID"), nullptr);
  }
}

}  // namespace
}  // namespace fernwick::appwindow
