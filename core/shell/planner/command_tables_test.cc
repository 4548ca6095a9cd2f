#include "core/shell/planner/command_tables.h"

#include <gtest/gtest.h>

namespace fernwick::appcore {
namespace {

TEST(CommandTables, DocumentPartOfASitePath) {
  std::pair<std::string, std::optional<std::string>> cases[] = {
      {"/notes.html/assets/a.png", "notes.html"},
      {"/notes.html", "notes.html"},
      {"Dir/Page.HTML", "Dir/Page.HTML"},
      {"/a/b.fernwick/c", "a/b.fernwick"},
      {"/a.html/b.html", "a.html"},
      {"/_/wire/send", std::nullopt},
      {"/readme.txt", std::nullopt},
      {"a.htmlx/b", std::nullopt},
      {"/", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [path, want] : cases) {
    auto got = DocumentPart(path);
    EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, want) << path;
  }
}

TEST(CommandTables, ScriptBodies) {
  EXPECT_EQ(EscapeScriptBody("a</SCRIPT>b</script"), "a<\\/SCRIPT>b<\\/script");
  EXPECT_EQ(EscapeScriptBody("x <!-- y"), "x <!-- y");
  EXPECT_EQ(EscapeScriptBody("<Script>x<!--y"), "<Script>x<\\!--y");
  EXPECT_EQ(EscapeScriptBody("a\r\nb\rc\n"), "a\nb\nc\n");
}

TEST(CommandTables, DashboardKeysAndRecoveredNotices) {
  ASSERT_NE(DashboardGrantKeys("folder.setUpTeam"), nullptr);
  EXPECT_EQ(*DashboardGrantKeys("folder.setUpTeam"), (std::vector<std::string_view>{"id", "existing"}));
  ASSERT_NE(DashboardGrantKeys("file.open"), nullptr);
  EXPECT_TRUE(DashboardGrantKeys("file.open")->empty());
  EXPECT_EQ(DashboardGrantKeys("host.quit"), nullptr);
  ASSERT_NE(DashboardDirectKeys("request.answer"), nullptr);
  EXPECT_EQ(*DashboardDirectKeys("request.answer"),
            (std::vector<std::string_view>{"id", "revision", "answer", "text"}));
  EXPECT_EQ(DashboardDirectKeys("file.open"), nullptr);
  EXPECT_EQ(RecoveredNotice("deleted"), "Deleted that recovered change.");
  EXPECT_EQ(RecoveredNotice("gone"), "That recovered change is already gone. The list below is current.");
  EXPECT_EQ(RecoveredNotice("revealed"), "");
  EXPECT_EQ(RecoveredNotice("other"), "");
}

}  // namespace
}  // namespace fernwick::appcore
