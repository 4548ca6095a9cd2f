#include <gtest/gtest.h>

#include "core/appcore/plan.h"
#include "core/appcore/refusals.h"
#include "core/appcore/menu.h"
#include "core/appcore/state.h"
#include "lib/json/reader.h"

namespace fernwick::appcore {
namespace {

TEST(Refusals, PlatformWordsAndSentences) {
  EXPECT_EQ(ForSystem("Port 5 is already being used by another app on this Mac. Look in Finder.", "linux"),
            "Port 5 is already being used by another program on this computer. Look in your file manager.");
  EXPECT_EQ(ForSystem("On your Mac and this Mac", "windows"), "On your PC and this PC");
  EXPECT_EQ(ForSystem("this Mac", "darwin"), "this Mac");
  EXPECT_EQ(RefusalMessage({.code = "port-taken"}, "linux", "1212"),
            "Port 1212 is already being used by another program on this computer. Try another number.");
  EXPECT_EQ(RefusalMessage({.code = "nope"}, "linux"), "nope");
  EXPECT_EQ(RefusalMessage({.code = "failed", .text = "own"}, "linux"), "own");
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
    auto p = Plan({.id = "1", .type = c.type, .args = c.args}, "linux");
    EXPECT_EQ(p ? "" : p.error().code, c.code) << c.type << " " << c.args;
    if (!p) {
      EXPECT_EQ(p.error().field, c.field) << c.type << " " << c.args;
    }
  }
  EXPECT_TRUE(Plan({.id = "1", .type = "host.quit", .args = "{\"force\":true}"}, "linux")->front().force);
}

TEST(Plan, FolderActionsNameAListedFolder) {
  const std::vector<FolderFact> folders = {{"aaaaaaaaaaaaaaaa", "/h/proj", ""},
                                           {"bbbbbbbbbbbbbbbb", "/h/proj/inner", "aaaaaaaaaaaaaaaa"}};
  struct Case {
    std::string type, args, code, field;
  } cases[] = {
      {"folder.trust", "{\"path\":\"/x\",\"acknowledged\":\"inside-trusted\"}", "bad-arguments", "acknowledged"},
      {"folder.trust", "{\"path\":\"/x\",\"acknowledged\":[1]}", "bad-arguments", "acknowledged"},
      {"folder.trust", "{\"acknowledged\":[]}", "bad-arguments", "path"},
      {"folder.merge", "{}", "bad-arguments", "id"},
      {"folder.merge", "{\"id\":\"cccccccccccccccc\"}", "no-such-folder", ""},
      {"folder.merge", "{\"id\":\"bbbbbbbbbbbbbbbb\",\"path\":\"/x\"}", "bad-arguments", ""},
      {"folder.relink", "{\"id\":\"aaaaaaaaaaaaaaaa\"}", "bad-arguments", "path"},
      {"folder.relink", "{\"id\":\"aaaaaaaaaaaaaaaa\",\"path\":\"/y\",\"acknowledged\":{}}", "bad-arguments",
       "acknowledged"},
      {"folder.stopTrusting", "{\"id\":\"aaaaaaaaaaaaaaaa\",\"force\":\"yes\"}", "bad-arguments", "force"},
      {"folder.stopTrusting", "{\"id\":\"\"}", "bad-arguments", "id"},
  };
  for (const Case& c : cases) {
    auto p = Plan({.id = "1", .type = c.type, .args = c.args}, "linux", 0, {}, folders);
    ASSERT_FALSE(p) << c.type << " " << c.args;
    EXPECT_EQ(p.error().code, c.code) << c.type << " " << c.args;
    EXPECT_EQ(p.error().field, c.field) << c.type << " " << c.args;
  }
  auto merge = Plan({.id = "1", .type = "folder.merge", .args = "{\"id\":\"bbbbbbbbbbbbbbbb\"}"}, "linux", 0, {}, folders);
  ASSERT_TRUE(merge);
  EXPECT_EQ(merge->front().folder_id, "bbbbbbbbbbbbbbbb");
  EXPECT_EQ(merge->front().parent_id, "aaaaaaaaaaaaaaaa");
  auto relink = Plan({.id = "1",
                      .type = "folder.relink",
                      .args = "{\"id\":\"aaaaaaaaaaaaaaaa\",\"path\":\"/y\",\"acknowledged\":[\"different-folder\"]}"},
                     "linux", 0, {}, folders);
  ASSERT_TRUE(relink);
  EXPECT_EQ(relink->front().path, "/y");
  EXPECT_EQ(relink->front().acknowledged, std::vector<std::string>{"different-folder"});
  auto stop = Plan({.id = "1", .type = "folder.stopTrusting", .args = "{\"id\":\"aaaaaaaaaaaaaaaa\",\"force\":true}"},
                   "linux", 0, {}, folders);
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->front().folder_id, "aaaaaaaaaaaaaaaa");
  EXPECT_TRUE(stop->front().force);
  auto refused = Plan({.id = "1", .type = "folder.merge", .args = "{\"id\":\"cccccccccccccccc\"}"}, "linux", 0, {},
                      folders);
  EXPECT_EQ(refused.error().subject_id, "cccccccccccccccc");
  EXPECT_EQ(refused.error().text,
            "That folder is no longer listed. It may have moved, or its access was already removed.");
}

TEST(Plan, PortMovesStayInRangeAndDiffer) {
  struct Case {
    std::string args, code, field;
  } cases[] = {
      {"{\"port\":1023}", "port-invalid", "port"},  {"{\"port\":65536}", "port-invalid", "port"},
      {"{}", "port-invalid", "port"},                 {"{\"port\":1e30}", "port-invalid", "port"},
      {"{\"port\":4545}", "port-same", "port"},     {"{\"port\":\"5000\"}", "bad-arguments", "port"},
      {"{\"port\":1024}", "", ""},                  {"{\"port\":65535,\"confirmed\":true}", "", ""},
  };
  for (const Case& c : cases) {
    auto p = Plan({.id = "1", .type = "host.setPort", .args = c.args}, "linux", 4545);
    EXPECT_EQ(p ? "" : p.error().code, c.code) << c.args;
    if (!p) {
      EXPECT_EQ(p.error().field, c.field) << c.args;
    }
  }
  auto ok = Plan({.id = "1", .type = "host.setPort", .args = "{\"port\":65535,\"confirmed\":true}"}, "linux", 4545);
  EXPECT_EQ(ok->front().port, 65535);
  EXPECT_TRUE(ok->front().confirmed);
  EXPECT_EQ(Plan({.id = "1", .type = "dashboard.open", .args = "{\"route\":\"/settings\"}"}, "linux")->front().route,
            "/settings");
}

TEST(State, RemembersAnswersOfTheLast256Ids) {
  int runs = 0;
  State s({.version = "1.0",
           .port = [] { return 1212; },
           .run = [&](const base::Context&, const Effect& e) -> std::optional<shellapi::Refusal> {
             ++runs;
             if (e.path == "/bad") return shellapi::Refusal{.code = "file-missing"};
             return std::nullopt;
           }});
  auto first = s.Do(base::Background(), kCallerShell, {.id = "a", .type = "file.open", .args = "{\"path\":\"/bad\"}"});
  ASSERT_TRUE(first.refusal);
  EXPECT_EQ(first.refusal->text, "That file isn't there anymore. It may have moved, or you may have deleted it.");
  auto again = s.Do(base::Background(), kCallerShell, {.id = "a", .type = "file.open", .args = "{\"path\":\"/ok\"}"});
  EXPECT_EQ(again.refusal->code, "file-missing");
  EXPECT_EQ(runs, 1);
  ASSERT_TRUE(s.Answer("a"));
  for (int i = 0; i < 256; ++i) s.Do(base::Background(), kCallerShell, {.id = fmt::format("n{}", i), .type = "host.nope"});
  EXPECT_FALSE(s.Answer("a"));
  EXPECT_TRUE(s.Answer("n0"));
  EXPECT_EQ(s.Answer("n0")->refusal->code, "unknown-action");
}

TEST(State, SnapshotHasTheAlwaysPresentLists) {
  State s({.version = "1.0", .port = [] { return 1212; }});
  auto snap = s.Snapshot();
  auto v = json::Read(snap.json);
  ASSERT_TRUE(v) << snap.json;
  EXPECT_EQ(s.Epoch().size(), 16u);
  EXPECT_EQ((*v)["epoch"].string(), s.Epoch());
  EXPECT_EQ((*v)["host"]["os"].string(), "linux");
  for (const char* list : {"documents", "folders", "programs", "readAccess", "requests", "waiting", "installedApps",
                           "runningNow", "pageGrants"}) {
    EXPECT_TRUE((*v)[list].IsArray()) << list;
  }
}

TEST(State, PublishesChangesToSubscribers) {
  State s({.version = "1.0"});
  auto inbox = std::make_shared<shellapi::Inbox>();
  auto cancel = s.Subscribe(inbox);
  uint64_t before = s.Snapshot().rev;
  s.Changed();
  auto it = inbox->WaitUntil(std::chrono::steady_clock::now() + std::chrono::seconds(30));
  ASSERT_EQ(it.kind, shellapi::Inbox::Item::kSnapshot);
  EXPECT_GT(it.snapshot.rev, before);
  cancel();
}

TEST(Menu, RowsAndTitlesOfTheTray) {
  MenuFacts facts{.version = "2.3.0", .os = "linux"};
  auto titles = [&](const std::vector<MenuRow>& rows) {
    std::vector<std::string> out;
    for (const MenuRow& r : rows) {
      std::string t = r.id == "-" ? "-" : MenuTitle(r, facts) + (r.enabled ? "" : " (off)");
      for (const MenuRow& c : r.children) t += " > " + MenuTitle(c, facts) + (c.enabled ? "" : " (off)");
      out.push_back(t);
    }
    return out;
  };
  EXPECT_EQ(titles(MenuRows(facts)),
            (std::vector<std::string>{"Fernwick 2.3.0 (off)", "-", "Open dashboard", "Open a file…",
                                      "Recent HTML files > No recent HTML files (off)", "-", "Settings…",
                                      "Check for updates…", "-", "Quit"}));
  facts.checking = true;
  for (int i = 0; i < 10; i++) facts.documents.push_back({"d" + std::to_string(i), "n" + std::to_string(i) + ".html"});
  auto rows = MenuRows(facts);
  EXPECT_EQ(MenuTitle(rows[0], facts), "Checking for updates…");
  EXPECT_EQ(rows[4].children.size(), 8u);
  EXPECT_EQ(rows[4].children[0].id, "d0");
  EXPECT_EQ(MenuTitle(rows[4].children[7], facts), "n7.html");
  EXPECT_FALSE(rows[7].enabled);  // no second check while one runs
  facts.os = "darwin";
  EXPECT_EQ(MenuTitle({"quit", "", true, {}}, facts), "Quit Fernwick");
  facts.ready = "2.4.0";
  EXPECT_EQ(MenuTitle(MenuRows(facts)[0], facts), "Restart to update to 2.4.0");
}

}  // namespace
}  // namespace fernwick::appcore
