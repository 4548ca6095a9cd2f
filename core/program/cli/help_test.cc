#include "core/program/cli/help.h"

#include <gtest/gtest.h>

namespace fernwick::client {
namespace {

TEST(HelpAsked, OnlyTheSubCommandsOwnArgumentsBeforeTheirEnd) {
  struct Case {
    std::vector<std::string> args;
    bool asked;
  } cases[] = {
      {{"untrust", "-h"}, true},
      {{"stop-serving", "--help"}, true},
      {{"serve", "x", "--name", "n", "-help"}, true},
      {{"session", "bind", "--h"}, true},
      {{"-h"}, false},  // the word itself is not its argument
      {{"serve", "x"}, false},
      {{"serve", "-hx"}, false},
      {{"serve", "---help"}, false},
      {{"wire", "serve", "f.html", "--", "grep", "-h"}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(HelpAsked(c.args, 1), c.asked) << c.args.back();
}

}  // namespace
}  // namespace fernwick::client
