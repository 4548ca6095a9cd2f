#include "core/program/cli/terminal_text.h"

#include <gtest/gtest.h>

namespace fernwick::client {
namespace {

TEST(ForTerminal, LeavesNothingATerminalActsOn) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"alice", "alice"},
      {"\x1b]0;x\a", "]0;x"},                        // window title
      {"a\x1b[2J\x1b[31mb", "a[2J[31mb"},            // clear screen, colour
      {"tab\there\nline\rback", "tabherelineback"},
      {"del\x7f", "del"},
      {"c1\xc2\x9b" "31m", "c131m"},                   // the one-character CSI
      {"mal\xe2\x80\xaeicious", "malicious"},          // right-to-left override
      {"Zoë ünd 東京 😀", "Zoë ünd 東京 😀"},
      {"bad\xff" "byte", "bad\xef\xbf\xbd" "byte"},
  };
  for (const Case& c : cases) EXPECT_EQ(ForTerminal(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace fernwick::client
