#include "app/strings/notify.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace fernwick::app::strings {
namespace {

using NoticeKind = model::HostNotice::Kind;

model::HostNotice MakeNotice(NoticeKind kind, std::string name, std::string detail = "") {
  return model::HostNotice{"n1", kind, std::nullopt, std::move(name), std::move(detail)};
}

TEST(NotifyTexts, TitlesByKindWithAndWithoutFolder) {
  struct Case {
    model::HostNotice notice;
    std::optional<std::string> folder;
    std::string title;
  };
  const Case cases[] = {
      {MakeNotice(NoticeKind::conflict, "index.html"), "Design Team", "Design Team: index.html changed in both places"},
      {MakeNotice(NoticeKind::conflict, "index.html"), std::nullopt, "index.html changed in both places"},
      {MakeNotice(NoticeKind::keyStopped, "x"), "Notes", "Your sync key no longer works"},
      {MakeNotice(NoticeKind::addedToTeam, "Marketing"), std::nullopt, "You were added to Marketing"},
      {MakeNotice(NoticeKind::scriptsNotFixed, "Board"), std::nullopt, "Couldn't update the scripts in Board"},
      {MakeNotice(NoticeKind::newAppFailed, "todo"), std::nullopt, "Couldn\u2019t create app: \u201ctodo\u201d"},
      {MakeNotice(NoticeKind::appFirstCommandAfterEdit, "", ""), std::nullopt, "HTML file app started a program"},
      {MakeNotice(NoticeKind::appFirstCommandAfterEdit, "Board", "git push"), "Notes", "Board started git push"},
      {MakeNotice(NoticeKind::appFirstCommandAfterEdit, " \u200b ", "\n"), std::nullopt,
       "HTML file app started a program"},
  };
  for (const Case& c : cases) EXPECT_EQ(Notify::title(c.notice, c.folder), c.title);
}

// A name from the core cannot forge a title: direction overrides, line
// breaks and controls go, in the folder's name too.
TEST(NotifyTexts, TitlesCleanTheCoreSentNames) {
  EXPECT_EQ(Notify::title(MakeNotice(NoticeKind::conflict, "a\u202Eb"), std::nullopt), "ab changed in both places");
  EXPECT_EQ(Notify::title(MakeNotice(NoticeKind::addedToTeam, "Team\nYou won"), std::nullopt),
            "You were added to Team You won");
  EXPECT_EQ(Notify::title(MakeNotice(NoticeKind::scriptsNotFixed, "\tBoard\x07 "), std::nullopt),
            "Couldn't update the scripts in Board");
  EXPECT_EQ(Notify::title(MakeNotice(NoticeKind::newAppFailed, "x\u2066y"), std::nullopt),
            "Couldn\u2019t create app: \u201cxy\u201d");
  EXPECT_EQ(Notify::title(MakeNotice(NoticeKind::conflict, "a.html"), "Design\u202E\r\nTeam"),
            "Design Team: a.html changed in both places");
  // Ordinary names come through as they are.
  EXPECT_EQ(Notify::title(MakeNotice(NoticeKind::conflict, "Caf\u00e9 \u00b7 plan.html"), "Design Team"),
            "Design Team: Caf\u00e9 \u00b7 plan.html changed in both places");
}

TEST(NotifyTexts, BodiesAndButtons) {
  EXPECT_EQ(Notify::body(MakeNotice(NoticeKind::addedToTeam, "x")),
            "Set it up on this computer in Settings \u203a Folders.");
  EXPECT_EQ(Notify::open(MakeNotice(NoticeKind::conflict, "x")), "Review");
  EXPECT_EQ(Notify::open(MakeNotice(NoticeKind::newAppFailed, "x")), "Open AI Settings");
  EXPECT_EQ(Notify::open(MakeNotice(NoticeKind::appFirstCommandAfterEdit, "x")), "App settings");
  // The only texts of the table written with a curly apostrophe.
  const std::string_view failed = Notify::body(MakeNotice(NoticeKind::newAppFailed, "x"));
  EXPECT_TRUE(failed.starts_with("Your AI engine stopped or didn\u2019t return a usable HTML file"));
  EXPECT_EQ(failed.find('\''), std::string_view::npos);

  EXPECT_EQ(Notify::title(model::SampleNotification::conflict), "Design Team: index.html changed in both places");
  EXPECT_EQ(Notify::title(model::SampleNotification::cantOpen), "Can't open trip-plan.fernwick");
  EXPECT_EQ(Notify::body(model::SampleNotification::wentBack), "2.1 didn't start correctly.");
}

}  // namespace
}  // namespace fernwick::app::strings
