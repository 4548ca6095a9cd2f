#include "core/program/entry/flags.h"

#include <gtest/gtest.h>

#include <algorithm>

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

  EXPECT_FALSE(p.flags.files_after_dashes);
  auto dashed = ParseFlags({"--no-tray", "--", "-x.html"});
  EXPECT_EQ(dashed.flags.files, std::vector<std::string>{"-x.html"});
  EXPECT_TRUE(dashed.flags.files_after_dashes);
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

TEST(Flags, UsageSpeaksOfThisSystemAndListsOnlyAcceptedFlags) {
  const std::string u = Usage();
  EXPECT_EQ(u.rfind("Usage of fernwick:\n  -after-pid int\n    \tInternal: wait for this process", 0), 0u);
  for (const char* other : {"Mac", "Windows", "Finder"}) EXPECT_EQ(u.find(other), std::string::npos) << other;
  // Each "  -name [int|string]" line names a flag the parser takes.
  std::vector<std::string> listed;
  size_t at = 0;
  while ((at = u.find("\n  -", at)) != std::string::npos) {
    size_t end = u.find('\n', at + 1);
    std::string line = u.substr(at + 4, end - at - 4);
    at = end;
    std::string name = line.substr(0, line.find(' '));
    std::vector<std::string> args = {"--" + name};
    if (line.ends_with(" int")) args.push_back("7");
    if (line.ends_with(" string")) args.push_back("/settings");
    FlagParse p = ParseFlags(args);
    EXPECT_TRUE(p.error.empty()) << name << ": " << p.error;
    EXPECT_FALSE(p.help) << name;
    listed.push_back(name);
  }
  // (The walk above saw the lines at all.)
  EXPECT_NE(std::find(listed.begin(), listed.end(), "no-tray"), listed.end());
}

}  // namespace
}  // namespace fernwick::fernwick
