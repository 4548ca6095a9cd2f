// An App in process for tests of the trust operations and dashboard grants:
// a temporary home holding Documents, Downloads, Desktop and Code, its own
// settings, a log file, the shell core's state model with the dashboard's
// entry, and every dialog and notification scripted (nothing is shown).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/shell/state/core_state.h"
#include "core/system/config/config.h"
#include "core/program/app_state/app.h"
#include "core/program/sites/sites.h"
#include "core/program/app_state/test_config.h"
#include "core/program/trusted/trusted_folders.h"
#include "core/system/log/logger.h"
#include "core/system/platform/single_instance.h"
#include "core/history/versions/store.h"
#include "lib/base/file_util.h"
#include "lib/base/strings.h"
#include "lib/http/server.h"

namespace fernwick::flows::testing {

class TrustApp : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/fernwick-trust-XXXXXX";
    root = mkdtemp(tmpl);
    home = root + "/home";
    for (const char* d : {"Documents/notes", "Downloads", "Desktop", "Code/lib", "Code/site"}) {
      fs::create_directories(home + "/" + d);
    }
    ASSERT_TRUE(hoststate::LoadTestConfig(rt, root + "/cfg"));
    rt.home = home;
    rt.port = 4545;
    rt.guard = [this](const std::string& p) { return base::HasPrefix(p, root + "/cfg"); };
    auto logger = logging::Logger::New(root + "/fernwick.log");
    ASSERT_TRUE(logger);
    rt.logger = std::move(*logger);
    rt.notify = [this](const std::string& title, const std::string& body) {
      std::lock_guard lk(mu);
      notices.push_back(title + ": " + body);
      cv.notify_all();
      return base::Ok();
    };
    corestate::CoreState::Options opts{.version = "2.3.0", .os = "linux", .home = home};
    opts.gather = [this](appcore::Facts& f) { f.folders = TrustedFolderFacts(a); };
    opts.run = [this](const base::Context&, const appcore::Effect& e) -> std::optional<shellapi::Refusal> {
      std::lock_guard lk(mu);
      effects.push_back(e);
      cv.notify_all();
      return std::nullopt;
    };
    InstallEntries(opts);
    rt.core = std::make_shared<corestate::CoreState>(std::move(opts));
    a.rt = &rt;
    a.native_grants = true;
  }
  // Adds the entries of callers beyond the tray and the desktop app to the
  // state model (none here).
  virtual void InstallEntries(corestate::CoreState::Options&) {}
  void TearDown() override {
    a.tasks.Stop(std::chrono::steady_clock::now() + std::chrono::seconds(10));
    rt.core->Stop();
    for (const auto& s : a.sites) s->Close();
    unsetenv("FERNWICK_CONFIG_BASE");
    std::filesystem::remove_all(root);
  }

  // Every line logged so far.
  std::vector<std::string> Logged() {
    auto text = base::ReadFile(root + "/fernwick.log");
    std::vector<std::string> out;
    if (!text) return out;
    for (const std::string& line : base::Split(*text, "\n")) {
      if (!line.empty()) out.push_back(line);
    }
    return out;
  }
  // How many logged lines contain text.
  int LoggedCount(const std::string& text) {
    int n = 0;
    for (const std::string& line : Logged()) n += base::Contains(line, text) ? 1 : 0;
    return n;
  }
  // Waits up to 10 s until n notifications were sent; the notifications.
  std::vector<std::string> WaitNotices(size_t n) {
    std::unique_lock lk(mu);
    cv.wait_for(lk, std::chrono::seconds(10), [&] { return notices.size() >= n; });
    return notices;
  }
  // Waits up to 10 s until no grant flow runs.
  bool WaitFlowEnd() {
    for (int i = 0; i < 1000 && a.grant_open.load(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !a.grant_open.load();
  }
  // The id of the trusted folder at path, "" when it is not trusted.
  std::string TrustedID(const std::string& path) {
    for (const config::TrustedFolder& tf : rt.cfg->TrustedFolderList()) {
      if (tf.Path == path) return tf.ID;
    }
    return "";
  }
  // Runs an action from the dashboard; its refusal.
  std::optional<shellapi::Refusal> Dashboard(const std::string& type, const std::string& args = "") {
    static int n = 0;
    shellapi::Action action{.id = "dash-" + std::to_string(++n), .type = type, .args = args};
    return rt.core->Do(base::Background(), corestate::kCallerDashboard, action).refusal;
  }

  std::string root, home;
  hoststate::Runtime rt;
  hoststate::App a;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> notices;
  std::vector<appcore::Effect> effects;
};

}  // namespace fernwick::flows::testing
