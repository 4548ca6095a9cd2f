#include "core/apps/app_files/command_line.h"

#include <gtest/gtest.h>

namespace fernwick::appfiles {
namespace {

TEST(CommandLine, QuotesOnlyTheWordsThatNeedIt) {
  struct Case {
    std::vector<std::string> words;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{"sh", "-c", "echo hi"}, "sh -c \"echo hi\""},
      {{"ls", ""}, "ls \"\""},
      {{"grep", "-r", "ünïcødé", "./src"}, "grep -r ünïcødé ./src"},
      {{"echo", "it's"}, "echo \"it's\""},
      {{"echo", "a\"b\\c"}, "echo \"a\\\"b\\\\c\""},
      {{"printf", "a\tb\n"}, "printf \"a\\tb\\n\""},
      // Characters that do not print never show bare: a carriage return
      // or an escape could hide what runs.
      {{"echo", "safe\rrm -rf ~"}, "echo \"safe\\rrm -rf ~\""},
      {{"echo", "\x1b[2J"}, "echo \"\\x1b[2J\""},
      {{"echo", "a\xe2\x80\xae" "b"}, "echo \"a\\u202eb\""},
      {{"cat", "\xff"}, "cat \"\\xff\""},
  };
  for (const Case& c : cases) EXPECT_EQ(CommandLine(c.words), c.line) << c.line;
}

TEST(CommandLine, CutsALongLineAt300Characters) {
  const std::string exactly = CommandLine({std::string(300, 'a')});
  EXPECT_EQ(exactly, std::string(300, 'a'));
  const std::string over = CommandLine({"echo", std::string(400, 'b')});
  EXPECT_EQ(over, "echo " + std::string(294, 'b') + "…");
  // Counted in characters, not bytes.
  std::string wide;
  for (int i = 0; i < 301; ++i) wide += "é";
  std::string want;
  for (int i = 0; i < 299; ++i) want += "é";
  EXPECT_EQ(CommandLine({wide}), want + "…");
}

}  // namespace
}  // namespace fernwick::appfiles
