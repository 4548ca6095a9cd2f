#include "core/program/entry/flags.h"

#include <gtest/gtest.h>

namespace fernwick::fernwick {
namespace {

TEST(Flags, GoFlagRules) {
  auto p = ParseFlags({"--no-tray", "-after-pid", "42", "--open-dashboard=/settings", "-autostart=false", "a.html",
                       "--panel"});
  ASSERT_TRUE(p.error.empty()) << p.error;
  EXPECT_TRUE(p.flags.no_tray);
  EXPECT_EQ(p.flags.after_pid, 42);
  EXPECT_EQ(p.flags.open_dashboard, "/settings");
  EXPECT_FALSE(p.flags.autostart);
  EXPECT_FALSE(p.flags.panel);  // after the first file argument: a file
  EXPECT_EQ(p.flags.files, (std::vector<std::string>{"a.html", "--panel"}));

  EXPECT_EQ(ParseFlags({"--", "-x.html"}).flags.files, std::vector<std::string>{"-x.html"});
  EXPECT_EQ(ParseFlags({"-", "b"}).flags.files, (std::vector<std::string>{"-", "b"}));
  EXPECT_TRUE(ParseFlags({"-h"}).help);
  EXPECT_TRUE(ParseFlags({"--help"}).help);

  struct Bad {
    std::vector<std::string> args;
    std::string error;
  } bad[] = {
      {{"--bogus"}, "flag provided but not defined: -bogus"},
      {{"-after-pid"}, "flag needs an argument: -after-pid"},
      {{"-after-pid", "x"}, "invalid value \"x\" for flag -after-pid: parse error"},
      {{"-no-tray=maybe"}, "invalid boolean value \"maybe\" for -no-tray: parse error"},
      {{"---x"}, "bad flag syntax: ---x"},
  };
  for (const auto& b : bad) EXPECT_EQ(ParseFlags(b.args).error, b.error);
}

TEST(Flags, UsageListsEveryFlag) {
  std::string u = Usage();
  EXPECT_EQ(u.rfind("Usage of fernwick:\n  -after-pid int\n    \tInternal: wait for this process", 0), 0u);
  EXPECT_NE(u.find("  -open-dashboard string\n"), std::string::npos);
  EXPECT_NE(u.find("  -shell-stdin\n    \tStarted by the Fernwick Mac app"), std::string::npos);
}

}  // namespace
}  // namespace fernwick::fernwick
