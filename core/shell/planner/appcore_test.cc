#include <gtest/gtest.h>

#include <tuple>

#include "core/shell/planner/plan.h"
#include "core/shell/planner/refusals.h"
#include "core/shell/planner/menu.h"
#include "core/shell/planner/snapshot.h"
#include "lib/json/reader.h"

namespace fernwick::appcore {
namespace {

TEST(Refusals, PlatformWordsAndSentences) {
  const std::string text = "Show it in your file manager, not on another program on this computer or your computer.";
  EXPECT_EQ(ForSystem(text, "linux"), text);
  EXPECT_EQ(ForSystem(text, "windows"), "Show it in File Explorer, not on another program on this PC or your PC.");
  EXPECT_EQ(RefusalMessage(shellapi::Refusal::Of("port-taken"), "linux", "1212"),
            "Port 1212 is already being used by another program on this computer. Try another number.");
  EXPECT_EQ(RefusalMessage(shellapi::Refusal::Of("nope"), "linux"), "nope");
  EXPECT_EQ(RefusalMessage(shellapi::Refusal::Of("failed", "own"), "linux"), "own");
}

TEST(Plan, ReadsArgumentsStrictly) {
  struct Case {
    std::string type, args, code, field;
  } cases[] = {
      {"host.quit", "", "", ""},
      {"host.quit", "{\"force\":true}", "", ""},
      {"host.quit", "{\"force\":1}", "bad-arguments", ""},
      {"host.quit", "{\"other\":1}", "bad-arguments", ""},
      {"file.open", "{\"path\":\"/x\"}", "", ""},
      {"file.open", "{}", "bad-arguments", "path"},
      {"file.open", "[1]", "bad-arguments", ""},
      {"document.open", "{\"id\":\"\"}", "bad-arguments", "id"},
      {"folder.trust", "{\"path\":\"/x\",\"acknowledged\":[]}", "", ""},
      {"folder.forget", "{}", "unknown-action", ""},
  };
  for (const Case& c : cases) {
    auto p = Plan({.id = "1", .type = c.type, .args = c.args}, Facts{});
    EXPECT_EQ(p ? "" : p.error().code, c.code) << c.type << " " << c.args;
    if (!p) {
      EXPECT_EQ(p.error().field, c.field) << c.type << " " << c.args;
    }
  }
  EXPECT_TRUE(Plan({.id = "1", .type = "host.quit", .args = "{\"force\":true}"}, Facts{})->front().force);
}

TEST(Plan, FolderActionsNameAListedFolder) {
  Facts facts;
  for (auto [id, path, parent] : {std::tuple{"aaaaaaaaaaaaaaaa", "/h/proj", ""},
                                  std::tuple{"bbbbbbbbbbbbbbbb", "/h/proj/inner", "aaaaaaaaaaaaaaaa"}}) {
    facts.folders.push_back({.id = id, .path = path, .origin = {.kind = "local"}, .parent_id = parent,
                             .own_address = *parent != 0, .trusted = true, .on_this_computer = true});
  }
  struct Case {
    std::string type, args, code, field;
  } cases[] = {
      {"folder.trust", "{\"path\":\"/x\",\"acknowledged\":\"inside-trusted\"}", "bad-arguments", ""},
      {"folder.trust", "{\"path\":\"/x\",\"acknowledged\":[1]}", "bad-arguments", ""},
      {"folder.trust", "{\"acknowledged\":[]}", "bad-arguments", "path"},
      {"folder.merge", "{}", "bad-arguments", "id"},
      {"folder.merge", "{\"id\":\"cccccccccccccccc\"}", "no-such-folder", ""},
      {"folder.merge", "{\"id\":\"bbbbbbbbbbbbbbbb\",\"paht\":\"/x\"}", "bad-arguments", ""},
      {"folder.relink", "{\"id\":\"aaaaaaaaaaaaaaaa\"}", "bad-arguments", "path"},
      {"folder.relink", "{\"id\":\"aaaaaaaaaaaaaaaa\",\"path\":\"/y\",\"acknowledged\":{}}", "bad-arguments", ""},
      {"folder.stopTrusting", "{\"id\":\"aaaaaaaaaaaaaaaa\",\"force\":\"yes\"}", "bad-arguments", ""},
      {"folder.stopTrusting", "{\"id\":\"\"}", "bad-arguments", "id"},
  };
  for (const Case& c : cases) {
    auto p = Plan({.id = "1", .type = c.type, .args = c.args}, facts);
    ASSERT_FALSE(p) << c.type << " " << c.args;
    EXPECT_EQ(p.error().code, c.code) << c.type << " " << c.args;
    EXPECT_EQ(p.error().field, c.field) << c.type << " " << c.args;
  }
  auto merge = Plan({.id = "1", .type = "folder.merge", .args = "{\"id\":\"bbbbbbbbbbbbbbbb\"}"}, facts);
  ASSERT_TRUE(merge);
  EXPECT_EQ(merge->front().folder_id, "bbbbbbbbbbbbbbbb");
  EXPECT_EQ(merge->front().parent_id, "aaaaaaaaaaaaaaaa");
  auto relink = Plan({.id = "1",
                      .type = "folder.relink",
                      .args = "{\"id\":\"aaaaaaaaaaaaaaaa\",\"path\":\"/y\",\"acknowledged\":[\"different-folder\"]}"},
                     facts);
  ASSERT_TRUE(relink);
  EXPECT_EQ(relink->front().path, "/y");
  EXPECT_EQ(relink->front().acknowledged, std::vector<std::string>{"different-folder"});
  auto stop = Plan({.id = "1", .type = "folder.stopTrusting", .args = "{\"id\":\"aaaaaaaaaaaaaaaa\",\"force\":true}"},
                   facts);
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->front().folder_id, "aaaaaaaaaaaaaaaa");
  EXPECT_TRUE(stop->front().force);
  auto refused = Plan({.id = "1", .type = "folder.merge", .args = "{\"id\":\"cccccccccccccccc\"}"}, facts);
  EXPECT_EQ(refused.error().subject_id, "cccccccccccccccc");
  EXPECT_EQ(RefusalMessage(refused.error(), "linux"),
            "That folder is no longer listed. Add it again if you still want to use it.");
}

TEST(Plan, PortMovesStayInRangeAndDiffer) {
  struct Case {
    std::string args, code, field;
  } cases[] = {
      {"{\"port\":1023}", "port-invalid", "port"},  {"{\"port\":65536}", "port-invalid", "port"},
      {"{}", "port-invalid", "port"},                 {"{\"port\":1e30}", "bad-arguments", ""},
      {"{\"port\":4545}", "port-same", "port"},     {"{\"port\":\"5000\"}", "bad-arguments", ""},
      {"{\"port\":1024}", "", ""},                  {"{\"port\":65535,\"confirmed\":true}", "", ""},
  };
  Facts facts;
  facts.host.port = 4545;
  for (const Case& c : cases) {
    auto p = Plan({.id = "1", .type = "host.setPort", .args = c.args}, facts);
    EXPECT_EQ(p ? "" : p.error().code, c.code) << c.args;
    if (!p) {
      EXPECT_EQ(p.error().field, c.field) << c.args;
    }
  }
  auto ok = Plan({.id = "1", .type = "host.setPort", .args = "{\"port\":65535,\"confirmed\":true}"}, facts);
  EXPECT_EQ(ok->front().port, 65535);
  EXPECT_TRUE(ok->front().confirmed);
  EXPECT_EQ(Plan({.id = "1", .type = "dashboard.open", .args = "{\"route\":\"/settings\"}"}, facts)->front().route,
            "/settings");
}

// The rows as "title", "title (off)", "-" and " > " before each sub-row.
std::vector<std::string> MenuTitles(const Snapshot& s, const UpdateLine& u) {
  std::vector<std::string> out;
  for (const MenuRow& r : MenuRows(u, s)) {
    std::string t = r.id == "-" ? "-" : MenuTitle(r, s, u) + (r.enabled ? "" : " (off)");
    for (const MenuRow& c : r.children) t += " > " + MenuTitle(c, s, u) + (c.enabled ? "" : " (off)");
    out.push_back(t);
  }
  return out;
}

TEST(Menu, RowsAndTitlesOfTheTray) {
  Facts f;
  f.host.os = "linux";
  f.update.current = "2.3.0";
  Snapshot s = Build(f);
  UpdateLine u;
  EXPECT_EQ(MenuTitles(s, u),
            (std::vector<std::string>{"Fernwick 2.3.0 (off)", "-", "Open dashboard", "Open a file…",
                                      "Recent HTML files > No recent HTML files (off)", "-", "Settings…",
                                      "Check for updates…", "-", "Quit"}));
  u.checking = true;
  for (int i = 0; i < 10; i++) {
    f.documents.push_back({.id = "d" + std::to_string(i), .name = "n" + std::to_string(i) + ".html"});
  }
  s = Build(f);
  auto rows = MenuRows(u, s);
  EXPECT_EQ(MenuTitle(rows[0], s, u), "Checking for updates…");
  EXPECT_EQ(rows[4].children.size(), 8u);
  EXPECT_EQ(rows[4].children[0].id, "d0");
  EXPECT_EQ(MenuTitle(rows[4].children[7], s, u), "n7.html");
  EXPECT_FALSE(rows[7].enabled);  // no second check while one runs
  s.host.os = "darwin";
  EXPECT_EQ(MenuTitle({"quit", "", true, {}}, s, u), "Quit Fernwick");
  u.ready = "2.4.0";
  EXPECT_EQ(MenuTitle(MenuRows(u, s)[0], s, u), "Restart to update to 2.4.0");
  s.update.download_url = "https://example.com/f.tar";
  EXPECT_EQ(MenuTitle(MenuRows(u, s)[0], s, u), "Update available: 2.4.0");
}

TEST(Menu, SyncWaitingRunningAndDownloads) {
  Facts f;
  f.host.os = "linux";
  f.update = {.current = "2.3.0", .downloading = "2.4.0"};
  f.sync = {.connected = true, .username = "ann"};
  f.host.implemented = {"sync.setPaused", "app.install"};
  f.preferences.page_apps = true;
  for (int i = 0; i < 12; i++) f.events.push_back({.id = "e" + std::to_string(i), .kind = "conflict", .name = "x"});
  for (int i = 0; i < 10; i++) {
    f.running_now.push_back({.id = "r" + std::to_string(i), .app_name = "Svc" + std::to_string(i), .kind = "service"});
  }
  f.running_now.push_back({.id = "s", .kind = "script"});
  f.recovered_changes = 1;
  Snapshot s = Build(f);
  UpdateLine u = UpdateLineOf(s);
  auto rows = MenuRows(u, s);
  std::vector<std::string> ids;
  for (const MenuRow& r : rows) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"status", "-", "syncLine", "pauseSync", "needsYou", "runningNow", "-",
                                           "openDashboard", "openFile", "installApp", "recent", "recoveredChanges",
                                           "-", "settings", "checkForUpdates", "-", "quit"}));
  EXPECT_EQ(MenuTitle(rows[0], s, u), "Downloading Fernwick 2.4.0…");
  EXPECT_FALSE(rows[14].enabled);
  EXPECT_EQ(MenuTitle(rows[2], s, u), "Up to date · @ann");
  EXPECT_EQ(MenuTitle(rows[3], s, u), "Pause syncing");
  EXPECT_EQ(MenuTitle(rows[4], s, u), "Needs you (12)");
  ASSERT_EQ(rows[4].children.size(), 8u);
  EXPECT_EQ(MenuTitle(rows[4].children[0], s, u), "x changed in both places");
  ASSERT_EQ(rows[5].children.size(), 8u);
  EXPECT_EQ(rows[5].children[0].id, "stopService:r0");
  EXPECT_EQ(MenuTitle(rows[5].children[7], s, u), "Svc7 · Background service");
  EXPECT_EQ(MenuTitle({"stopService:gone", "", true, {}}, s, u), "Stop");

  s.sync.syncing_files = 5;
  EXPECT_EQ(MenuTitle(rows[2], s, u), "Syncing 5 files… · @ann");
  s.sync.syncing_files = 1;
  EXPECT_EQ(MenuTitle(rows[2], s, u), "Syncing 1 file… · @ann");
  s.sync.paused = true;
  EXPECT_EQ(MenuTitle(rows[2], s, u), "Syncing paused");
  EXPECT_EQ(MenuTitle(rows[3], s, u), "Resume syncing");

  // Waiting items none of which is counted give no row; nothing between the
  // fixed separators leaves no two of them together.
  Facts quiet;
  quiet.events = {{.id = "t", .kind = "fileTooBig", .name = "big"}};
  Snapshot q = Build(quiet);
  ASSERT_EQ(q.waiting.size(), 1u);
  auto plain = MenuRows({}, q);
  for (size_t i = 0; i < plain.size(); ++i) {
    EXPECT_NE(plain[i].id, "needsYou");
    if (i) {
      EXPECT_FALSE(plain[i].id == "-" && plain[i - 1].id == "-") << i;
    }
  }
}

TEST(Menu, EachRowAsksForItsAction) {
  Facts f;
  f.home = "/home/a";
  f.host.apps_available = true;
  f.documents = {{.id = "d1", .name = "a.html", .path = "/home/a/a.html"}};
  f.running_now = {{.id = "run1", .app_id = "app\"1", .app_name = "Svc", .kind = "service"}};
  f.requests = {{.id = "q1", .kind = "appPower", .detail = "Timer", .power = "ai"}};
  f.events = {{.id = "c1", .kind = "conflict", .subject_id = "f1", .name = "x.html"},
              {.id = "k1", .kind = "syncKeyRefused"},
              {.id = "o1", .kind = "fileTooBig", .subject_id = "f1", .name = "big.mov"}};
  f.programs = {{.id = "p1", .name = "grep", .path = "/usr/bin/grep", .file_missing = true}};
  f.host.service = "failed";
  f.sync = {.connected = true, .username = "ann"};
  Snapshot s = Build(f);
  struct Case {
    std::string id, type, args;
  } cases[] = {
      {"quit", "host.quit", ""},
      {"status", "", ""},  // nothing is ready to install
      {"openFile", "file.open", ""},
      {"settings", "dashboard.open", R"({"route":"/settings"})"},
      {"pauseSync", "sync.setPaused", R"({"paused":true})"},
      {"installApp", "app.install", ""},
      {"openDashboard", "dashboard.open", ""},
      {"checkForUpdates", "update.check", ""},
      {"recoveredChanges", "app.openRecoveredChanges", ""},
      {"stopService:run1", "app.stop", R"({"id":"app\"1","run":"run1"})"},
      {"stopService:gone", "", ""},
      {"d1", "document.open", R"({"id":"d1"})"},
      {"w-q1", "request.show", R"({"id":"q1"})"},
      {"w-c1", "dashboard.open", R"({"route":"/needs-you"})"},
      {"w-k1", "dashboard.open", R"({"route":"/settings/sync"})"},
      {"w-o1", "dashboard.open", R"({"route":"/settings/folders"})"},
      {"w-p1", "dashboard.open", R"({"route":"/settings/programs"})"},
      {"w-service", "dashboard.open", R"({"route":"/settings/advanced"})"},
      {"noRecent", "", ""},
      {"-", "", ""},
      {"elsewhere", "", ""},
  };
  for (const Case& c : cases) {
    MenuChoice got = MenuAction(c.id, s);
    EXPECT_EQ(got.type, c.type) << c.id;
    EXPECT_EQ(got.args, c.args) << c.id;
  }
  s.update.ready = "2.4.0";
  EXPECT_EQ(MenuAction("status", s).type, "update.start");
  s.sync.paused = true;
  EXPECT_EQ(MenuAction("pauseSync", s).args, R"({"paused":false})");
}

}  // namespace
}  // namespace fernwick::appcore
