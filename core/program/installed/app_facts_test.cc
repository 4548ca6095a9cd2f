// The facts the shells get of installed apps: what each entry lists from
// the grants, the activity log and the counts, and the sweep that follows
// an entry the person deleted.
#include "core/program/installed/app_facts.h"

#include <thread>

#include "core/apps/store/grants.h"
#include "core/program/installed/install_fixture_testing.h"
#include "core/shell/planner/snapshot.h"
#include "core/system/platform/folder_identity.h"

namespace fernwick::installed {
namespace {

using testing::InstallAppTest;
using AppFactsTest = InstallAppTest;
namespace fs = std::filesystem;

const appcore::InstalledApp* FactOf(const std::vector<appcore::InstalledApp>& facts, const std::string& id) {
  for (const appcore::InstalledApp& f : facts) {
    if (f.id == id) return &f;
  }
  return nullptr;
}

TEST_F(AppFactsTest, GrantsActivityAndCountsAreListed) {
  pageapps::Record r = Installed(Page("docs/todo.html", "Todo"));
  pageapps::Record bare = Installed(Page("docs/notes.html", "Notes"));
  pageapps::Grants& grants = *a.apps->stores().grants;
  ASSERT_TRUE(grants.Answer(r, "ai", "hourly", "never", false, ""));
  ASSERT_TRUE(grants.Answer(r, "ai", "", "never", false, ""));
  ASSERT_TRUE(grants.Answer(r, "shortcuts", "Ctrl+K", "allow", false, ""));
  ASSERT_TRUE(grants.Answer(r, "shortcuts", "Ctrl+J", "allow", false, ""));
  ASSERT_TRUE(grants.Answer(r, "notifications", "a", "allow", false, ""));
  ASSERT_TRUE(grants.Answer(r, "notifications", "b", "allow", false, ""));
  ASSERT_TRUE(grants.Answer(r, "full-access", "", "allow", true, ""));
  pageapps::Grant files = pageapps::Grant::Of(r.id, "files", "r1", "allow");
  files.root = pageapps::Root{.id = "r1", .kind = "directory", .path = home + "/docs/shop"};
  files.at = pageapps::Stamp::UTC(std::chrono::system_clock::now());
  ASSERT_TRUE(grants.Put(files));
  CountClipboardRead(a, r.id);  // logged at once
  CountClipboardRead(a, r.id);  // pending within the minute
  // 25 entries after the install's, a quarter second past each whole one.
  const auto later = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) + std::chrono::hours(1);
  for (int i = 0; i < 25; ++i) {
    pageapps::Activity command = pageapps::Activity::Of("command");
    command.at = pageapps::Stamp::Local(later + std::chrono::seconds(i) + std::chrono::milliseconds(250));
    command.run = std::to_string(i);
    ASSERT_TRUE(pageapps::Log(rt.config_dir, r.id, std::move(command)));
  }

  ASSERT_TRUE(pageapps::ClearActivity(rt.config_dir, bare.id));
  const std::vector<appcore::InstalledApp> facts = InstalledAppFacts(a);
  ASSERT_EQ(facts.size(), 2u);
  const appcore::InstalledApp* f = FactOf(facts, r.id);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->never, (std::vector<std::string>{"ai", "ai-hourly"}));
  ASSERT_EQ(f->kept.size(), 1u);
  EXPECT_EQ(f->kept[0].root, "r1");
  EXPECT_EQ(f->kept[0].name, "shop");
  EXPECT_EQ(f->kept[0].kind, "directory");
  std::vector<std::pair<std::string, std::string>> allowed;
  for (const appcore::AllowedPower& p : f->allowed) allowed.emplace_back(p.power, p.scope.value_or(""));
  EXPECT_EQ(allowed, (std::vector<std::pair<std::string, std::string>>{
                         {"shortcuts", "Ctrl+K"}, {"shortcuts", "Ctrl+J"}, {"notifications", ""}}));
  EXPECT_EQ(f->full_access, "allowed");
  EXPECT_TRUE(f->full_access_typed);
  // The clipboard read, the newest, came last; then the commands from 24 down.
  ASSERT_EQ(f->activity.size(), static_cast<size_t>(kFactsActivity));
  EXPECT_EQ(f->activity[0].run, "24");
  EXPECT_EQ(f->activity[0].at, base::FormatRFC3339(later + std::chrono::seconds(24)));
  EXPECT_TRUE(f->activity[0].at.ends_with("Z")) << f->activity[0].at;
  std::string runs;
  for (const appcore::AppActivity& e : f->activity) runs += e.run + "/" + e.kind + " ";
  EXPECT_EQ(f->activity[19].run, "5") << runs;
  EXPECT_EQ(f->clipboard_reads, 2);
  EXPECT_EQ(f->origin, "mine");
  EXPECT_EQ(f->code_state, "accepted");
  EXPECT_FALSE(f->missing);
  EXPECT_FALSE(f->claimable);
  EXPECT_FALSE(f->shared);

  // An app with nothing lists empty lists, never null.
  const appcore::InstalledApp* b = FactOf(facts, bare.id);
  ASSERT_TRUE(b);
  appcore::Facts all;
  all.installed_apps = {*b};
  const std::string text = appcore::SnapshotJSON(appcore::Build(all));
  EXPECT_NE(text.find("\"kept\":[],\"never\":[],\"activity\":[]"), std::string::npos) << text;
}

TEST_F(AppFactsTest, AWarmSnapshotSeesEachChangeOfTheLog) {
  pageapps::Record r = Installed(Page("docs/todo.html", "Todo"));
  auto runs = [&] {
    std::string out;
    const std::vector<appcore::InstalledApp> facts = InstalledAppFacts(a);
    if (const appcore::InstalledApp* f = FactOf(facts, r.id)) {
      for (const appcore::AppActivity& e : f->activity) out += e.kind + ":" + e.run + " ";
    }
    return out;
  };
  ASSERT_TRUE(pageapps::ClearActivity(rt.config_dir, r.id));
  EXPECT_EQ(runs(), "");
  const auto later = std::chrono::system_clock::now() + std::chrono::hours(1);
  pageapps::Activity first = pageapps::Activity::Of("command");
  first.at = pageapps::Stamp::UTC(later);
  first.run = "1";
  ASSERT_TRUE(pageapps::Log(rt.config_dir, r.id, std::move(first)));
  EXPECT_EQ(runs(), "command:1 ");
  EXPECT_EQ(runs(), "command:1 ");  // unchanged, from what was made
  pageapps::Activity second = pageapps::Activity::Of("command");
  second.at = pageapps::Stamp::UTC(later + std::chrono::seconds(1));
  second.run = "2";
  ASSERT_TRUE(pageapps::Log(rt.config_dir, r.id, std::move(second)));
  EXPECT_EQ(runs(), "command:2 command:1 ");
  ASSERT_TRUE(pageapps::ClearActivity(rt.config_dir, r.id));
  EXPECT_EQ(runs(), "");
}

TEST_F(AppFactsTest, ADeletedEntryHidesTheAppUntilTheSweepForgetsIt) {
  pageapps::Record r = Installed(Page("docs/todo.html", "Todo"));
  ASSERT_EQ(InstalledAppFacts(a).size(), 1u);
  fs::remove(r.launcher_path);
  EXPECT_TRUE(InstalledAppFacts(a).empty());
  // The sweep forgets the record first and logs the uninstall last: both
  // are waited for.
  auto logged = [&] { return LogText().find("Uninstalled Todo") != std::string::npos; };
  for (int i = 0; i < 300 && (store().Get(r.id) || !logged()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(store().Get(r.id));
  EXPECT_TRUE(logged()) << LogText();
}

TEST_F(AppFactsTest, ARemovedAppsFolderForgetsNothing) {
  pageapps::Record r = Installed(Page("docs/todo.html", "Todo"));
  fs::remove_all(fs::path(r.launcher_path).parent_path());
  EXPECT_TRUE(InstalledAppFacts(a).empty());
  // The sweep it asked for runs at once (the first) and keeps the app.
  for (int i = 0; i < 300 && !a.apps->SweptAt(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(a.apps->SweptAt());
  EXPECT_TRUE(store().Get(r.id));
  EXPECT_EQ(LogText().find("Uninstalled"), std::string::npos);
}

TEST_F(AppFactsTest, PendingCodeShowsAsTheOwnerAndFolderHaveIt) {
  pageapps::Record r = Installed(Page("docs/todo.html", "Todo"));
  ASSERT_TRUE(store().Update(r.id, [](pageapps::Record& x) { x.code.pending = "c2"; }));
  auto state = [&] { return InstalledAppFacts(a).at(0).code_state; };
  EXPECT_EQ(state(), "accepted");  // the person's own, in a folder not shared
  ASSERT_TRUE(rt.cfg->SetShared(home + "/docs", "Dropbox", true,
                                [](const std::string& p) { return platform::DirIdentity(p); }));
  EXPECT_EQ(state(), "pending");
  ASSERT_TRUE(rt.cfg->SetShared(home + "/docs", "Dropbox", false,
                                [](const std::string& p) { return platform::DirIdentity(p); }));
  ASSERT_TRUE(store().Update(r.id, [](pageapps::Record& x) { x.owner = "elsewhere"; }));
  EXPECT_EQ(state(), "pending");
  EXPECT_TRUE(InstalledAppFacts(a).at(0).claimable);
  EXPECT_EQ(InstalledAppFacts(a).at(0).origin, "unknown");
}

}  // namespace
}  // namespace fernwick::installed
