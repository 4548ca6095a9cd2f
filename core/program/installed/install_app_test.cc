// Installing, uninstalling and renaming apps in process: the question and
// its answers, the launcher and record an answer makes, a failed store write
// taking everything back, the decline hold, and what uninstalling and
// renaming leave behind.
#include "core/program/installed/install_app.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/apps/host/host.h"
#include "core/apps/launchers/desktop_entry.h"
#include "core/apps/launchers/linux_paths.h"
#include "core/apps/store/ids.h"
#include "core/apps/store/open.h"
#include "core/apps/store/store.h"
#include "core/pages/site/answers.h"
#include "core/program/app_state/test_config.h"
#include "core/program/installed/uninstall_app.h"
#include "core/program/sites/sites.h"
#include "core/system/config/config.h"
#include "core/system/log/logger.h"
#include "core/system/platform/single_instance.h"
#include "core/history/versions/store.h"
#include "core/trust/questions/registry.h"
#include "lib/base/file_util.h"
#include "lib/http/server.h"

namespace fernwick::installed {
namespace {

namespace fs = std::filesystem;
using hoststate::App;
using hoststate::Runtime;

class InstallAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/fernwick-install-XXXXXX";
    root = mkdtemp(tmpl);
    home = root + "/home";
    fs::create_directories(home + "/docs");
    old_home = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CACHE_HOME");
    ASSERT_TRUE(hoststate::LoadTestConfig(rt, root + "/cfg"));
    rt.home = home;
    rt.port = 4545;
    rt.guard = [](const std::string&) { return false; };
    a.rt = &rt;
    auto stores = pageapps::Open(rt.config_dir);
    ASSERT_TRUE(stores) << stores.error().message();
    a.apps = std::make_shared<appshost::Host>(std::move(*stores));
    a.questions = std::make_unique<confirm::Registry>(nullptr);
  }
  void TearDown() override {
    a.questions->Stop();
    if (answerer.joinable()) answerer.join();
    for (const auto& s : a.sites) s->Close();
    unsetenv("FERNWICK_CONFIG_BASE");
    setenv("HOME", old_home.c_str(), 1);
    fs::remove_all(root);
  }
  std::string Page(const std::string& rel, const std::string& title) {
    std::string p = home + "/" + rel;
    fs::create_directories(fs::path(p).parent_path());
    std::ofstream(p) << "<html><head><title>" << title << "</title></head><body><script>let n = 1;</script></body></html>\n";
    return p;
  }
  // Answers the next count questions with choice (and typed text), running
  // edit while each is open; the questions are kept for the test to see.
  void AnswerNext(std::string choice, std::string text = "", std::function<void()> edit = nullptr, int count = 1) {
    if (answerer.joinable()) answerer.join();
    answerer = std::thread([this, choice, text, edit, count] {
      std::string last;
      for (int i = 0, n = 0; i < 2000 && n < count; ++i) {
        auto pending = a.questions->Pending();
        if (!pending.empty() && pending.front().id != last) {
          last = pending.front().id;
          asked.push_back(pending.front().ask);
          if (edit) edit();
          (void)a.questions->Answer(pending.front().id, pending.front().revision, choice, "", text);
          ++n;
          continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  pageapps::Store& store() { return *a.apps->stores().apps; }
  // Installs path answering "install"; the record made.
  pageapps::Record Installed(const std::string& path) {
    AnswerNext("install");
    (void)InstallPageApp(a, path);  // opening fails: this core has no windows
    answerer.join();
    auto r = store().ForDocument(path);
    EXPECT_TRUE(r) << path;
    return r.value_or(pageapps::Record{});
  }

  std::string root, home, old_home;
  Runtime rt;
  hoststate::App a;
  std::thread answerer;
  std::vector<confirm::Ask> asked;
};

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
}

TEST_F(InstallAppTest, UninstallForgetsEverythingOnceTheRecordIsGone) {
  pageapps::Record r = Installed(Page("docs/todo.html", "Todo"));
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

}  // namespace
}  // namespace fernwick::installed
