// Installing, uninstalling and renaming apps in process: the question and
// its answers, the launcher and record an answer makes, a failed store write
// taking everything back, the decline hold, and what uninstalling and
// renaming leave behind.
#include "core/program/installed/install_app.h"

#include <re2/re2.h>

#include "core/apps/launchers/apphost_key.h"
#include "core/program/installed/install_fixture_testing.h"
#include "lib/base/file_util.h"

namespace fernwick::installed {
namespace {

namespace fs = std::filesystem;
using hoststate::App;
using hoststate::Runtime;

using testing::InstallAppTest;

TEST_F(InstallAppTest, AnAnsweredQuestionMakesTheLauncherRecordAndActivity) {
  std::string doc = Page("docs/todo.html", "Todo");
  pageapps::Record r = Installed(doc);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].kind, "installApp");
  EXPECT_EQ(asked[0].detail, "Todo");
  EXPECT_EQ(asked[0].answers, (std::vector<std::string>{"deny", "install"}));
  EXPECT_EQ(r.name, "Todo");
  EXPECT_EQ(r.owner, "yours");
  EXPECT_FALSE(r.address.empty());
  const std::string entry = home + "/.local/share/applications/fernwick-pageapp-" + r.id + ".desktop";
  EXPECT_EQ(r.launcher_path, entry);
  EXPECT_EQ(pageapps::DesktopValue(entry, "Name"), "Todo");
  EXPECT_EQ(pageapps::DesktopInstallID(entry), r.id);
  EXPECT_TRUE(fs::exists(pageapps::DesktopIconPath(home, r.id)));
  auto log = base::ReadFile(pageapps::AppDir(rt.config_dir, r.id) + "/activity.jsonl");
  ASSERT_TRUE(log);
  EXPECT_NE(log->find("\"kind\":\"install\""), std::string::npos) << *log;
  // Installing it again asks nothing: the app is opened.
  asked.clear();
  (void)InstallPageApp(a, doc);
  EXPECT_TRUE(a.questions->Pending().empty());
  EXPECT_EQ(store().List().size(), 1u);
}

TEST_F(InstallAppTest, ADeclineHoldsTheNextInstallOfThePath) {
  std::string doc = Page("docs/todo.html", "Todo");
  AnswerNext("deny");
  auto first = InstallPageApp(a, doc);
  ASSERT_FALSE(first);
  EXPECT_TRUE(first.error().Find(server::kActionRefusal));
  EXPECT_EQ(first.error().message(), "Not installed.");
  answerer.join();
  auto again = InstallPageApp(a, doc);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "Not installed. Wait 30 seconds before trying to install again.");
  EXPECT_TRUE(a.questions->Pending().empty());
  EXPECT_TRUE(store().List().empty());
  a.apps->ClearDeclined(doc);
  EXPECT_FALSE(a.apps->RecentlyDeclined(doc));
}

TEST_F(InstallAppTest, CodeEditedTwiceWhileAskingRefusesWithoutAHold) {
  std::string doc = Page("docs/todo.html", "Todo");
  int edits = 0;
  auto edit = [&] {
    std::ofstream(doc) << "<html><head><title>Todo</title></head><body><script>let n = " << ++edits
                       << " + 40;</script></body></html>\n";
  };
  AnswerNext("install", "", edit, 2);
  auto got = InstallPageApp(a, doc);
  answerer.join();
  EXPECT_EQ(asked.size(), 2u);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(),
            "This HTML file changed while Fernwick was asking, so it wasn't installed. Try again.");
  EXPECT_FALSE(a.apps->RecentlyDeclined(doc));
  EXPECT_TRUE(store().List().empty());
}

TEST_F(InstallAppTest, ServicesAndTurnedOffApps) {
  std::string svc = home + "/docs/svc.html";
  std::ofstream(svc) << R"(<html><head><script type="text/x-wisp-app">{"window":"none","provides":{"name":"notes","summary":"Notes","ops":{"list":{"label":"List notes"}}}}</script></head></html>)";
  auto got = InstallPageApp(a, svc);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(),
            "This HTML file declares a background service but has no <script type=\"text/x-wisp-service\"> code.");
  rt.cfg->SetPageAppsEnabled(false);
  auto off = InstallPageApp(a, Page("docs/todo.html", "Todo"));
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error().message(), "Install as app is turned off in Fernwick Settings.");
}

TEST_F(InstallAppTest, AFailedStoreWriteLeavesNoLauncher) {
  std::string doc = Page("docs/todo.html", "Todo");
  store().SetFaultHookForTesting([](base::WriteStep s) -> base::Status {
    if (s == base::WriteStep::kRename) return std::unexpected(base::Error("injected"));
    return {};
  });
  AnswerNext("install");
  auto got = InstallPageApp(a, doc);
  answerer.join();
  ASSERT_FALSE(got);
  EXPECT_TRUE(store().List().empty());
  const std::string apps = home + "/.local/share/applications";
  if (fs::exists(apps)) {
    for (const auto& e : fs::directory_iterator(apps))
      if (e.path().extension() == ".desktop") ADD_FAILURE() << "left behind: " << e.path();
  }
  if (fs::exists(home + "/.local/share/icons/hicolor/256x256/apps")) {
    for (const auto& e : fs::directory_iterator(home + "/.local/share/icons/hicolor/256x256/apps"))
      ADD_FAILURE() << "icon left behind: " << e.path();
  }
  if (fs::exists(home + "/.local/share/fernwick-apps")) {
    for (const auto& e : fs::directory_iterator(home + "/.local/share/fernwick-apps"))
      ADD_FAILURE() << "window folder left behind: " << e.path();
  }
}

TEST_F(InstallAppTest, UninstallForgetsEverythingOnceTheRecordIsGone) {
  pageapps::Record r = Installed(Page("docs/todo.html", "Todo"));
  // Installing wrote the app.json its launcher reads.
  EXPECT_EQ(base::ReadFile(pageapps::WindowDataDirs(home, r.id).front() + "/app.json").value_or(""),
            pageapps::AppJSONText(r.id));
  for (const auto& d : pageapps::WindowDataDirs(home, r.id)) fs::create_directories(d + "/cache");
  const std::string app_dir = pageapps::AppDir(rt.config_dir, r.id);
  ASSERT_TRUE(fs::exists(app_dir));

  // A failed removal of the record leaves the app whole.
  store().SetFaultHookForTesting([](base::WriteStep) -> base::Status {
    return std::unexpected(base::Error("injected"));
  });
  fs::remove(r.launcher_path);  // the entry deleted by hand
  EXPECT_FALSE(UninstallApp(a, r.id));
  EXPECT_TRUE(store().Get(r.id));
  EXPECT_TRUE(fs::exists(app_dir));
  EXPECT_TRUE(fs::exists(pageapps::DesktopIconPath(home, r.id)));

  store().SetFaultHookForTesting(nullptr);
  ASSERT_TRUE(UninstallApp(a, r.id));
  EXPECT_FALSE(store().Get(r.id));
  EXPECT_FALSE(fs::exists(app_dir));
  for (const auto& d : pageapps::WindowDataDirs(home, r.id)) EXPECT_FALSE(fs::exists(d)) << d;
  EXPECT_FALSE(fs::exists(pageapps::DesktopIconPath(home, r.id)));
  EXPECT_TRUE(rt.cfg->SlugInUse(r.address)) << "the address is retired";
  auto unknown = UninstallApp(a, r.id);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(AppRefusalCode(unknown.error()), "app-failed");
}

TEST_F(InstallAppTest, APresentEntryGoesToTheTrash) {
  pageapps::Record r = Installed(Page("docs/todo.html", "Todo"));
  ASSERT_TRUE(UninstallApp(a, r.id));
  EXPECT_FALSE(fs::exists(r.launcher_path));
  EXPECT_TRUE(fs::exists(home + "/.local/share/Trash/files/fernwick-pageapp-" + r.id + ".desktop"));
}

TEST_F(InstallAppTest, RenameRewritesTheEntryInPlace) {
  pageapps::Record r = Installed(Page("docs/todo.html", "Todo"));
  pageapps::Record other = Installed(Page("docs/notes.html", "Notes"));
  ASSERT_TRUE(RenameApp(a, r.id, "  ..My/App:\tOne  "));
  EXPECT_EQ(store().Get(r.id)->name, "My-App-One");
  EXPECT_EQ(store().Get(r.id)->launcher_path, r.launcher_path);
  EXPECT_EQ(pageapps::DesktopValue(r.launcher_path, "Name"), "My-App-One");
  EXPECT_EQ(pageapps::DesktopInstallID(r.launcher_path), r.id);
  for (const auto& e : fs::directory_iterator(fs::path(r.launcher_path).parent_path()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".rename-")) << "a staged entry left: " << e.path();

  struct Case {
    std::string wanted, code;
  } cases[] = {{"notes", "app-name-taken"}, {" \t ", "app-name-empty"}, {"...", "app-name-empty"}};
  for (const auto& c : cases) {
    auto got = RenameApp(a, r.id, c.wanted);
    ASSERT_FALSE(got) << c.wanted;
    EXPECT_EQ(AppRefusalCode(got.error()), c.code) << c.wanted;
  }
  EXPECT_EQ(pageapps::DesktopValue(r.launcher_path, "Name"), "My-App-One");
  EXPECT_EQ(store().Get(other.id)->name, "Notes");
}


// A page whose <html> tag carries a page id, with a script of its own.
void WritePage(const std::string& path, const std::string& script) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << "<html documentid=\"todo-1\"><head><title>Todo</title></head><body><script>" << script
                      << "</script></body></html>\n";
}

TEST_F(InstallAppTest, AMovedDocumentStaysTheAppsButALookAlikeCopyDoesNot) {
  const std::string doc = home + "/docs/todo.html";
  WritePage(doc, "let n = 1;");
  pageapps::Record r = Installed(doc);
  ASSERT_EQ(r.document_id, "todo-1");
  ASSERT_FALSE(r.bookmark.empty());

  // A copy with the same page id and other code, then the original moved
  // away by hand: the copy is a page of its own.
  const std::string copy = home + "/docs/copy.html";
  WritePage(copy, "let n = 2;");
  const std::string moved = home + "/elsewhere/todo.html";
  fs::create_directories(home + "/elsewhere");
  fs::rename(doc, moved);
  EXPECT_FALSE(FindPageApp(a, copy, true));
  EXPECT_EQ(PageAppOffer(a, copy, false), 1);
  EXPECT_EQ(store().Get(r.id)->document_path, r.document_path);

  // The original, wherever it went, is still the app's; the record follows.
  auto found = FindPageApp(a, moved, true);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, r.id);
  EXPECT_EQ(store().Get(r.id)->document_path, moved);
  EXPECT_NE(LogText().find("HTML file apps: Todo now opens " + moved), std::string::npos) << LogText();
  EXPECT_EQ(PageAppOffer(a, moved, false), 3);

  // Renamed in its folder, it is found through its bookmark.
  const std::string renamed = home + "/elsewhere/todo-2.html";
  fs::rename(moved, renamed);
  found = FindPageApp(a, renamed, false);
  ASSERT_TRUE(found);
  EXPECT_EQ(store().Get(r.id)->document_path, renamed);

  // A copy with the app's accepted code counts (its code is the app's), but
  // never one in the Trash or outside the home folder.
  const std::string same_code = home + "/docs/same.html";
  fs::copy_file(renamed, same_code);
  fs::remove(renamed);
  const std::string trashed = home + "/.local/share/Trash/files/todo.html";
  fs::create_directories(fs::path(trashed).parent_path());
  fs::copy_file(same_code, trashed);
  EXPECT_FALSE(FindPageApp(a, trashed, true));
  ASSERT_TRUE(FindPageApp(a, same_code, true));
  EXPECT_EQ(store().Get(r.id)->document_path, same_code);
}

TEST_F(InstallAppTest, AMovedEntryIsFoundAndADeletedOneIsSweptAway) {
  pageapps::Record r = Installed(Page("docs/todo.html", "Todo"));
  pageapps::Record other = Installed(Page("docs/notes.html", "Notes"));
  const std::string moved = fs::path(r.launcher_path).parent_path().string() + "/todo-moved.desktop";
  fs::rename(r.launcher_path, moved);
  auto [found, healed] = HealLauncher(a, *store().Get(r.id));
  ASSERT_TRUE(found);
  EXPECT_EQ(store().Get(r.id)->launcher_path, moved);
  EXPECT_NE(LogText().find("HTML file apps: Todo is now at " + moved), std::string::npos);

  // The person moves one entry to the Trash and deletes the other: both
  // apps go, the trashed one's data stays until its entry leaves the Trash.
  ASSERT_TRUE(macfs::Trash(moved));
  fs::remove(other.launcher_path);
  const std::string data = pageapps::AppDir(rt.config_dir, r.id);
  ASSERT_TRUE(fs::exists(data));
  SweepPageApps(a);
  EXPECT_FALSE(store().Get(r.id));
  EXPECT_FALSE(store().Get(other.id));
  EXPECT_FALSE(fs::exists(pageapps::AppDir(rt.config_dir, other.id)));
  EXPECT_TRUE(fs::exists(data));
  const std::string list = rt.config_dir + "/apps/trashed.json";
  auto held = base::ReadFile(list);
  ASSERT_TRUE(held);
  EXPECT_TRUE(RE2::FullMatch(*held, "\\[\\{\"id\":\"" + r.id + "\",\"launcher\":\"" + home +
                                        "/\\.local/share/Trash/files/[^\"]+\\.desktop\",\"since\":\"\\d{4}-\\d\\d-\\d\\dT"
                                        "\\d\\d:\\d\\d:\\d\\d\\.\\d+Z\",\"paths\":\\[\"[^\\]]+\\]\\}\\]"))
      << *held;

  EmptyTrashedApps(a);
  EXPECT_TRUE(fs::exists(data)) << "the entry is still in the Trash";
  fs::remove_all(home + "/.local/share/Trash/files");
  EmptyTrashedApps(a);
  EXPECT_FALSE(fs::exists(data));
  EXPECT_FALSE(fs::exists(list));
}

TEST_F(InstallAppTest, HeldDataGoesAfterThirtyDaysThoughTheEntryStaysInTheTrash) {
  const std::string trash = home + "/.local/share/Trash/files";
  fs::create_directories(trash);
  std::ofstream(trash + "/a.desktop") << "[Desktop Entry]\n";
  std::ofstream(trash + "/b.desktop") << "[Desktop Entry]\n";
  fs::create_directories(root + "/data-a");
  fs::create_directories(root + "/data-b");
  const auto now = std::chrono::system_clock::now();
  ASSERT_TRUE(HoldTrashedData(a, "aaaaaaaaaaaaaaaa", trash + "/a.desktop", now - std::chrono::hours(24 * 31),
                              {root + "/data-a"}));
  ASSERT_TRUE(HoldTrashedData(a, "bbbbbbbbbbbbbbbb", trash + "/b.desktop", now - std::chrono::hours(24 * 29),
                              {root + "/data-b"}));
  EmptyTrashedApps(a, now);
  EXPECT_FALSE(fs::exists(root + "/data-a"));
  EXPECT_TRUE(fs::exists(root + "/data-b"));
  const std::string list = base::ReadFile(rt.config_dir + "/apps/trashed.json").value_or("");
  EXPECT_EQ(list.find("aaaaaaaaaaaaaaaa"), std::string::npos) << list;
  EXPECT_NE(list.find("bbbbbbbbbbbbbbbb"), std::string::npos) << list;
  EXPECT_NE(list.back(), '\n');
  // An entry that cannot be looked at still waits.
  fs::permissions(trash, fs::perms::none);
  EmptyTrashedApps(a, now + std::chrono::hours(24));
  fs::permissions(trash, fs::perms::owner_all);
  if (::geteuid() != 0) { EXPECT_TRUE(fs::exists(root + "/data-b")); }
}

TEST_F(InstallAppTest, AnAppsFolderThatIsGoneUninstallsNothing) {
  pageapps::Record r = Installed(Page("docs/todo.html", "Todo"));
  fs::remove_all(fs::path(r.launcher_path).parent_path());
  SweepPageApps(a);
  EXPECT_TRUE(store().Get(r.id));
}

TEST_F(InstallAppTest, ClipboardReadsAreSummedPerMinute) {
  pageapps::Record r = Installed(Page("docs/todo.html", "Todo"));
  auto start = std::chrono::system_clock::now();
  auto now = start;
  a.apps->counts().SetClock([&now] { return now; });
  CountClipboardRead(a, r.id);
  for (int i = 0; i < 30; ++i) {
    now += std::chrono::seconds(1);
    CountClipboardRead(a, r.id);
  }
  EXPECT_EQ(a.apps->counts().PendingClipboardReads(r.id), 30);
  now = start + std::chrono::seconds(60);
  CountClipboardRead(a, r.id);
  std::vector<int64_t> reads;
  for (const auto& e : ActivityOf(r.id))
    if (e.kind == "clipboard-read") reads.push_back(e.reads);
  EXPECT_EQ(reads, (std::vector<int64_t>{1, 31}));

  // File operations: the first of a root at once, the rest at the session's
  // end, one entry per root with counts, and the clipboard's last.
  CountFiles(a, r.id, "r1", "read");
  CountFiles(a, r.id, "r1", "write");
  CountFiles(a, r.id, "r1", "remove");
  CountFiles(a, r.id, "r2", "stat");
  CountFiles(a, r.id, "r1", "chmod");
  CountClipboardRead(a, r.id);
  FlushFileCounts(a, r.id);
  std::vector<std::string> tail;
  for (const auto& e : ActivityOf(r.id)) {
    if (e.kind == "files") tail.push_back(fmt::format("{} {}/{}/{}", e.root, e.reads, e.writes, e.trashed));
    if (e.kind == "clipboard-read") tail.push_back(fmt::format("clip {}", e.reads));
  }
  EXPECT_EQ(tail, (std::vector<std::string>{"clip 1", "clip 31", "r1 1/0/0", "r2 1/0/0", "r1 0/1/1", "clip 1"}));
}

TEST_F(InstallAppTest, StoppingARunLogsItsPower) {
  pageapps::Record r = Installed(Page("docs/todo.html", "Todo"));
  bool item_gone = false, call_live = true;
  appshost::Run menu{.app_id = r.id, .app_name = r.name, .kind = "menu-bar"};
  menu.stop = [&] { item_gone = true; };
  appshost::Run command{.app_id = r.id, .app_name = r.name, .kind = "command", .label = "build"};
  command.cancel_call = [&] { return std::exchange(call_live, false); };
  const std::string menu_id = a.apps->runs().Add(menu), command_id = a.apps->runs().Add(command);

  EXPECT_FALSE(StopRun(a, "0123456789abcdef", command_id)) << "another app's run";
  EXPECT_FALSE(StopRun(a, r.id, "ffffffffffffffff"));
  EXPECT_TRUE(StopRun(a, r.id, command_id));
  EXPECT_FALSE(StopRun(a, r.id, command_id)) << "its call has ended";
  EXPECT_TRUE(StopRun(a, r.id, menu_id));
  EXPECT_TRUE(item_gone);
  std::vector<std::string> stops;
  for (const auto& e : ActivityOf(r.id))
    if (e.kind == "stop") stops.push_back(e.run + " " + e.power);
  EXPECT_EQ(stops, (std::vector<std::string>{command_id + " full-access", menu_id + " menu-bar"}));

  auto running = a.apps->runs().Now();
  ASSERT_EQ(running.size(), 2u) << "stopping ends no run";
  appcore::RunningItem item = RunningItemOf(running[1]);
  EXPECT_EQ(item.kind, "command");
  EXPECT_EQ(item.label, "build");
  EXPECT_EQ(item.started.size(), 20u) << item.started;  // whole seconds, UTC
  EXPECT_EQ(item.started.back(), 'Z');
}

TEST_F(InstallAppTest, AServiceInstallsWithoutAnEntryAndReplacesTheOldProvider) {
  auto service_page = [&](const std::string& rel, const std::string& title) {
    std::string p = home + "/" + rel;
    std::ofstream(p) << "<html><head><title>" << title
                     << R"(</title><script type="text/x-wisp-app">{"window":"none","provides":{"name":"notes","summary":"Notes","keepRunning":true,"ops":{"b":{"label":"Second"},"a":{"label":"First"}}}}</script>)"
                     << R"(<script type="text/x-wisp-service">export default {};</script></head></html>)";
    return p;
  };
  const std::string first = service_page("docs/svc.html", "NotesService");
  AnswerNext("install");
  ASSERT_TRUE(InstallPageApp(a, first));
  answerer.join();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].service);
  EXPECT_EQ(asked[0].service_ops, (std::vector<std::string>{"First", "Second"}));
  auto r = store().ForDocument(first);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->windowless);
  EXPECT_EQ(r->service_name, "notes");
  EXPECT_EQ(r->owner, "yours");
  EXPECT_TRUE(r->launcher_path.empty());
  EXPECT_FALSE(fs::exists(pageapps::DesktopIconPath(home, r->id)));
  EXPECT_EQ(ActivityOf(r->id).front().kind, "install");
  EXPECT_NE(LogText().find("Installed svc.html as the service notes"), std::string::npos);
  EXPECT_EQ(PageAppOffer(a, first, false), 0);

  const std::string second = service_page("docs/svc2.html", "NotesTwo");
  AnswerNext("install");
  ASSERT_TRUE(InstallPageApp(a, second));
  answerer.join();
  EXPECT_EQ(asked.back().replace_service, "NotesService");
  EXPECT_FALSE(store().Get(r->id)) << "the old provider is forgotten";
  ASSERT_EQ(store().List().size(), 1u);
  EXPECT_EQ(store().List()[0].document_path, second);
}

TEST_F(InstallAppTest, PagesFromElsewhere) {
  auto marked = [&](const std::string& rel, const std::string& head) {
    std::string p = home + "/" + rel;
    std::ofstream(p) << "<html><head><title>Web</title>" << head
                     << "</head><body><script src=\"https://cdn.example.com/x.js\"></script></body></html>";
    const std::string url = "https://example.com/web.html";
    return ::setxattr(p.c_str(), "user.xdg.origin.url", url.data(), url.size(), 0) == 0 ? p : "";
  };
  const std::string web = marked("docs/web.html", "");
  if (web.empty()) GTEST_SKIP() << "this file system keeps no user attributes";
  AnswerNext("install");
  (void)InstallPageApp(a, web);
  answerer.join();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].answers, (std::vector<std::string>{"deny", "install", "installMine"}));
  EXPECT_EQ(asked[0].owner, "elsewhere");
  EXPECT_FALSE(asked[0].addresses.empty());
  auto r = store().ForDocument(web);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->owner, "elsewhere");
  EXPECT_FALSE(r->claimed);
  EXPECT_EQ(r->code.reach, asked[0].addresses);

  // A service from elsewhere is installed only with the typed words, and
  // then as the person's own.
  const std::string svc = marked(
      "docs/svc.html",
      R"(<script type="text/x-wisp-app">{"window":"none","provides":{"name":"feed","summary":"Feed","ops":{"list":{"label":"List"}}}}</script>)"
      R"(<script type="text/x-wisp-service">export default {};</script>)");
  asked.clear();
  // Other words decline it, and the next install from the page waits.
  AnswerNext("installMine", "r hrinykujck");
  auto declined = InstallPageApp(a, svc);
  answerer.join();
  ASSERT_FALSE(declined);
  EXPECT_EQ(declined.error().message(), "Not installed.");
  auto held = InstallPageApp(a, svc);
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().message(), "Not installed. Wait 30 seconds before trying to install again.");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].typed);
  EXPECT_EQ(asked[0].answers, (std::vector<std::string>{"deny", "installMine"}));
  ASSERT_TRUE(asked[0].code_change);
  EXPECT_FALSE(asked[0].code_change->diff.empty()) << "all its code shows as new";
  a.apps->ClearDeclined(svc);
  AnswerNext("installMine", "  R HRINYKUJCK  ");
  ASSERT_TRUE(InstallPageApp(a, svc));
  answerer.join();
  r = store().ForDocument(svc);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->owner, "yours");
  EXPECT_TRUE(r->claimed);
  EXPECT_TRUE(r->code.reach.empty());
}

}  // namespace
}  // namespace fernwick::installed
