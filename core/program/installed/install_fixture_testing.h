// The fixture of the installed-app tests: a core without windows over real
// stores and question registry in a temporary home, with answers given from
// a thread while the install waits.
#pragma once

#include "core/program/installed/install_app.h"
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/xattr.h>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>
#include <fmt/format.h>
#include "core/apps/host/host.h"
#include "core/apps/launcher_paths/linux_paths.h"
#include "core/apps/launchers/desktop_entry.h"
#include "core/apps/store/ids.h"
#include "core/apps/store/open.h"
#include "core/apps/store/store.h"
#include "core/pages/site/answers.h"
#include "core/program/app_state/test_config.h"
#include "core/program/installed/app_activity.h"
#include "core/program/installed/find_app.h"
#include "core/program/installed/sweep_apps.h"
#include "core/program/installed/trashed_apps.h"
#include "core/program/installed/uninstall_app.h"
#include "core/system/file_refs/macfs.h"
#include "core/program/sites/sites.h"
#include "core/system/config/config.h"
#include "core/system/log/logger.h"
#include "core/system/platform/single_instance.h"
#include "core/history/versions/store.h"
#include "core/trust/questions/registry.h"
#include "lib/base/file_util.h"
#include "lib/base/strings.h"
#include "lib/json/reader.h"
#include "lib/http/server.h"

namespace fernwick::installed::testing {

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
    auto logger = logging::Logger::New(root + "/fernwick.log");
    ASSERT_TRUE(logger);
    rt.logger = std::move(*logger);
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
    (void)a.tasks.Stop(std::chrono::steady_clock::now() + std::chrono::seconds(30));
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
  std::string LogText() { return base::ReadFile(root + "/fernwick.log").value_or(""); }
  // The app's activity entries as its log holds them, oldest first.
  std::vector<pageapps::Activity> ActivityOf(const std::string& id) {
    std::vector<pageapps::Activity> out;
    auto text = base::ReadFile(pageapps::AppDir(rt.config_dir, id) + "/activity.jsonl");
    for (const std::string& line : base::Split(text.value_or(""), "\n")) {
      auto v = json::Read(line);
      pageapps::Activity e;
      if (v && pageapps::FromJson(*v, &e, json::DecodeOptions{})) out.push_back(e);
    }
    return out;
  }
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

}  // namespace fernwick::installed::testing
