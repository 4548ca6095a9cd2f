#include "app/unicode/sanitize.h"

#include <gtest/gtest.h>

#include <string>

namespace fernwick::app::unicode {
namespace {

TEST(Sanitize, TrimsAndTabsByItsTwoSwitches) {
  const std::string in = " \ta\u202Eb\r\nc\u2028\td ";
  EXPECT_EQ(Sanitize(in, true, false), "ab c  d");
  EXPECT_EQ(Sanitize(in, false, false), "  ab c  d ");
  EXPECT_EQ(Sanitize(in, false, true), "     ab c     d ");
  EXPECT_EQ(Sanitize(in, true, true), "ab c     d");
  EXPECT_EQ(Sanitize("\xff" "a", true, false), "\uFFFDa");
  EXPECT_EQ(Sanitize("\u00a0\n", true, false), "");
}

}  // namespace
}  // namespace fernwick::app::unicode
