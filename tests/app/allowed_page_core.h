// A live core with a page the person allowed (notes/plan.html) and a file
// outside its folder (data/pic.png) in the test's home: reading the file
// from the page's site makes the core ask a folderRead question. The
// fixture of the request window's and the settings window's live tests: a
// test writes the page, makes its model over the relay or a client of its
// own, starts the core, and may make the window manager.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/appmodel/app_model.h"
#include "app/launch/app_defaults.h"
#include "app/screens/shell/shell_testing.h"
#include "app/screens/shell/window_manager.h"
#include "core/trust/code_identity/codeset.h"
#include "core/trust/tiers/store.h"
#include "core/trust/tiers/verdict.h"
#include "tests/app/live_core.h"
#include "tests/host/raw_http.h"

namespace fernwick::app::testing {

class AllowedPageCore : public ::testing::Test, protected LiveCore {
 protected:
  static constexpr const char* kPlan = "<html><body>x</body></html>";

  // Writes the allowed page and the file outside its folder.
  void WriteAllowedPage() {
    namespace fs = std::filesystem;
    fs::create_directories(folders.home + "/notes");
    fs::create_directories(folders.home + "/data");
    plan = folders.home + "/notes/plan.html";
    std::ofstream(plan, std::ios::binary) << kPlan;
    std::ofstream(folders.home + "/data/pic.png", std::ios::binary) << "png";
    auto store = tier::Store::Open(folders.config_dir + "/trust");
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->Allow(plan, tier::BoundCode(*codeset::Of(kPlan))));
  }
  // Starts the core on a free port of its own for model (made by the test):
  // its restarts reach the model, the addresses it opens land in urls.
  void StartCore() {
    relay->onRestart = [this] { model->hostRestarted(); };
    relay->onOpenURL = [this](const std::string& u) { urls.push_back(u); };
    ASSERT_TRUE(Start(fmt::format(R"({{"startOnLogin":false,"port":{}}})", fernwick::testing::FreePort())));
  }
  void MakeWindows() {
    defaults = std::make_unique<launch::AppDefaults>(folders.home + "/defaults.json");
    windows = std::make_unique<screens::WindowManager>(model, defaults.get());
  }
  void TearDown() override {
    windows.reset();
    Stop();
    for (std::thread& t : readers) t.join();
  }

  bool Settled(const std::function<bool()>& pred) { return screens::testing::SettledWithQt(loop, pred); }
  // Opens the allowed page and reads rel from its site on a thread of its
  // own; the read's status lands in what it gives (0 until then), which the
  // thread shares, as it may end after the test that asked (joined in
  // TearDown).
  std::shared_ptr<std::atomic<int>> ReadBesideThePage(const std::string& rel) {
    auto status = std::make_shared<std::atomic<int>>(0);
    const size_t seen = urls.size();
    model->send(appmodel::HostAction{appmodel::HostAction::openFile{plan}});
    EXPECT_TRUE(Settled([&] { return urls.size() > seen; })) << host->stderrTail();
    if (urls.size() <= seen) return status;
    const std::string& url = urls.back();  // http://<host>:<port>/<path>
    EXPECT_TRUE(url.starts_with("http://")) << url;
    if (!url.starts_with("http://")) return status;
    const std::string site = url.substr(7, url.find('/', 7) - 7);
    const int port = std::stoi(site.substr(site.rfind(':') + 1));
    readers.emplace_back([port, site, rel, status] {
      *status = fernwick::testing::Request(port, site, "/" + rel, "GET", "Sec-Fetch-Dest: image\r\n").status;
    });
    return status;
  }
  // The folderRead question in the model's snapshot, if any.
  std::optional<model::ProgramRequest> FolderRead() const {
    for (const model::ProgramRequest& r : model->snapshot().requests)
      if (r.kind == model::ProgramRequest::Kind::folderRead) return r;
    return std::nullopt;
  }

  std::string plan;
  std::shared_ptr<appmodel::AppModel> model;
  std::vector<std::string> urls;
  std::unique_ptr<launch::AppDefaults> defaults;
  std::unique_ptr<screens::WindowManager> windows;
  std::vector<std::thread> readers;
};

}  // namespace fernwick::app::testing
