#include "core/shell/planner/waiting.h"

#include <gtest/gtest.h>

namespace fernwick::appcore {
namespace {

TEST(Waiting, RequestTitlesAndPanes) {
  struct Case {
    RequestFact request;
    bool apps;
    std::string title, pane;
  } cases[] = {
      {{.id = "1", .kind = "appFullAccess"}, true, " is asking for full access", "apps"},
      {{.id = "2", .kind = "teamDocument", .document = "/t/Plan.html", .program = "ai-edit"},
       true,
       "Allow AI editing for Plan.html?",
       "ai"},
      {{.id = "3", .kind = "teamDocument", .document = "/t/Plan.html", .program = "ai-edit"},
       false,
       "Allow AI editing for Plan.html?",
       "programs"},
      {{.id = "4", .kind = "found", .document = "/t/a.html", .program = "file-search"}, true, "a.html wants “File search”",
       "folders"},
      {{.id = "5", .kind = "aiTools", .document = "/t/a.html", .program = "ai-tools", .detail = "change"},
       true,
       "a.html wants your AI agent to read and change a folder",
       "folders"},
      {{.id = "6", .kind = "aiTools", .document = "/t/a.html", .program = "ai-tools"},
       true,
       "a.html wants your AI agent to read a folder",
       "folders"},
      {{.id = "7", .kind = "aiTools", .document = "/t/a.html", .program = "grep", .detail = "change"},
       true,
       "a.html wants its program grep to read and change a folder",
       "folders"},
      {{.id = "8", .kind = "appPower", .document = "/t/a.html", .detail = "Timer", .power = "shortcuts", .target = "Ctrl+K"},
       true,
       "Let Timer use the shortcut Ctrl+K?",
       "apps"},
      {{.id = "9", .kind = "installApp", .document = "/t/a.html", .service = true},
       true,
       "Install a.html as a background service?",
       "apps"},
      {{.id = "10", .kind = "installApp", .document = "/t/a.html"}, true, "Install a.html as an app?", "apps"},
      {{.id = "11", .kind = "claimDocument", .document = "/t/app.html"}, true, "Treat app.html as an HTML file you made?",
       "apps"},
      {{.id = "12", .kind = "claimDocument", .document = "/t/other.html"}, true,
       "Treat other.html as an HTML file you made?", "folders"},
      {{.id = "13", .kind = "serviceCaller", .program = "svc", .detail = "Caller"}, true, "Let Caller use “svc”?", "apps"},
      {{.id = "14", .kind = "serviceCaller", .document = "/t/a.html", .service_name = "Mail"}, true,
       "Let a.html use “Mail”?", "apps"},
      {{.id = "15", .kind = "appCodeChange", .document = "/t/a.html"}, true,
       "The code in a.html changed since you last allowed it. Keep its access?", "apps"},
      {{.id = "16", .kind = "folderReadAgain", .document = "/t/a.html", .folder = "/t"}, true,
       "a.html wants you to trust /t", "folders"},
      {{.id = "17", .kind = "unknownDocument", .document = "/t/a.html", .folder = "/t"}, true,
       "a.html wants to use files in /t", "folders"},
      {{.id = "18", .kind = "appUnpinned", .document = "/t/a.html", .detail = "Tool"}, true,
       "Tool needs pinned scripts for full access", "apps"},
  };
  for (const Case& c : cases) {
    Facts f;
    f.host.apps_available = c.apps;
    f.installed_apps = {{.id = "a", .path = "/t/app.html"}};
    f.requests = {c.request};
    auto items = Waiting(f);
    ASSERT_EQ(items.size(), 1u) << c.request.id;
    EXPECT_EQ(items[0].title, c.title) << c.request.id;
    EXPECT_EQ(items[0].pane, c.pane) << c.request.id;
    EXPECT_EQ(items[0].id, "w-" + c.request.id);
    EXPECT_EQ(items[0].kind, "programRequest");
  }
}

TEST(Waiting, EventItems) {
  Facts f;
  f.events = {{.id = "k1", .kind = "syncKeyRefused", .detail = "refused"},
              {.id = "k2", .kind = "syncKeyRefused", .detail = "unreadable"},
              {.id = "c1", .kind = "conflict", .subject_id = "f1", .name = "a.html"},
              {.id = "c2", .kind = "conflict", .subject_id = "f1", .name = "b.html"},
              {.id = "protection-f4", .kind = "protectionOff", .subject_id = "f4", .name = "notes",
               .detail = ".corvanta/guard"}};
  f.folders = {{.id = "f1", .name = "Gone", .path = "/home/a/Gone", .trusted = true, .on_this_computer = true, .missing = true},
               {.id = "f2", .name = "Untrusted", .path = "/x", .on_this_computer = true, .missing = true},
               {.id = "f3", .name = "Elsewhere", .path = "/y", .trusted = true, .missing = true}};
  f.home = "/home/a";
  auto items = Waiting(f);
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].title, "Your sync key was refused");  // the first event only
  EXPECT_EQ(items[0].kind, "syncKeyRefused");
  EXPECT_EQ(items[1].id, "w-c1");
  EXPECT_EQ(items[2].id, "w-c2");
  EXPECT_EQ(items[1].subject_id, "f1");
  EXPECT_EQ(items[2].subject_id, "f1");
  EXPECT_EQ(items[3].id, "w-protection-f4");
  EXPECT_EQ(items[3].title, "Data-loss protection is off for notes: .corvanta/guard is a link or not a folder");
  EXPECT_EQ(items[3].subject_id, "f4");
  EXPECT_TRUE(items[3].earns_dot);
  EXPECT_EQ(items[4].id, "w-f1");  // the folder's own item has its own id
  EXPECT_EQ(items[4].kind, "folderMissing");
  EXPECT_EQ(items[4].detail, "~/Gone");
  EXPECT_NE(items[1].id, items[4].id);
}

TEST(Waiting, KindsTable) {
  struct Case {
    std::string kind, pane;
    bool dot, counted;
  } cases[] = {
      {"conflict", "folders", true, true},          {"folderMissing", "folders", true, true},
      {"removalHeld", "folders", true, true},       {"programRequest", "programs", true, true},
      {"syncKeyRefused", "sync", true, true},       {"serviceFailed", "advanced", true, true},
      {"programFileMissing", "programs", false, true}, {"fileTooBig", "folders", false, false},
      {"fileNotText", "folders", false, false},     {"nameClash", "folders", false, false},
      {"protectionOff", "folders", true, true},     {"other", "", false, false},
  };
  for (const Case& c : cases) {
    WaitingKind k = KindOfWaiting(c.kind);
    EXPECT_EQ(k.pane, c.pane) << c.kind;
    EXPECT_EQ(k.dot, c.dot) << c.kind;
    EXPECT_EQ(k.counted, c.counted) << c.kind;
  }
}

TEST(Texts, PowerTitlesHomeFormsAndLabels) {
  std::pair<std::string, std::string> powers[] = {
      {"ai", "Let X use Ask AI?"},
      {"menu-bar", "Let X add an item to the tray?"},
      {"ai-hourly", "X has asked AI 60 times in the last hour. Let it keep asking today?"},
      {"clipboard", "Let X copy to the clipboard?"},
      {"shortcuts", "Let X use the shortcut T?"},
      {"always-on-top", "Let X stay on top of other windows?"},
      {"notifications", "Let X show notifications?"},
      {"clipboard-read", "Let X read the clipboard?"},
      {"camera", "Let X keep using T?"},
  };
  for (const auto& [power, title] : powers) EXPECT_EQ(AppPowerTitle("X", power, "T"), title) << power;

  std::tuple<std::string, std::string, std::string> homes[] = {
      {"/home/a", "/home/a", "~"},         {"/home/a", "/home/a/Notes", "~/Notes"},
      {"/home/a", "/home/ab", "/home/ab"}, {"", "/home/a", "/home/a"},
      {"/home/a", "", ""},                 {"/home/a", "/Home/a/x", "/Home/a/x"},
  };
  for (const auto& [home, path, want] : homes) EXPECT_EQ(HomeRelative(home, path), want) << path;

  EXPECT_EQ(ProgramLabel("file-convert", false), "Image converter");
  EXPECT_EQ(ProgramLabel("folder-watch", false), "Folder watcher");
  EXPECT_EQ(ProgramLabel("ai-tools", true), "AI agent");
  EXPECT_EQ(ProgramLabel("ai-tools", false), "ai-tools");
}

}  // namespace
}  // namespace fernwick::appcore
