// The page of one installed app and a background service's entry in the
// Apps pane, in the window manager's settings window over the relay and
// the core built in this tree. "Notes" is seeded as a claimable app from
// elsewhere with an allowed "notifications" grant and activity: Revoke
// takes the row away with the core's snapshot, "I made this…" makes the
// core raise its typed-phrase question, and Clear leaves "No activity
// yet.". A seeded service, run as scripts/run runs services, reads Running
// once Restart started it, until Stop leaves it Idle.
#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "app/appmodel/app_model.h"
#include "app/launch/app_defaults.h"
#include "app/screens/shell/shell_testing.h"
#include "app/screens/shell/window_manager.h"
#include "core/trust/code_identity/codeset.h"
#include "lib/base/process.h"
#include "tests/app/live_core.h"

namespace fernwick::app::appmodel {
namespace {

namespace fs = std::filesystem;
using fernwick::app::testing::LiveCore;

constexpr char kApp[] = "00112233445566aa";
constexpr char kService[] = "00112233445566bb";

constexpr char kPage[] =
    R"(<!doctype html><html><head><title>Notes</title><script type="text/x-wisp-app">)"
    R"({"window":{"width":800,"height":600},"can":["notifications"]})"
    R"(</script></head><body><script>let notes = [];</script></body></html>)"
    "\n";

constexpr char kProvides[] = R"({"name":"keeper","summary":"Keeps notes.","keepRunning":true,)"
                             R"("ops":{"echo":{"label":"Echo","args":{"text":{"type":"string"}}}}})";

std::string ServicePage() {
  return fmt::format(R"(<!doctype html>
<html><head><title>Keeper</title>
<script type="text/x-wisp-app">
{{"window": "none", "provides": {}}}
</script>
<script type="text/x-wisp-service">
service.op("echo", (args) => {{ return {{text: args.text}}; }});
</script>
</head><body></body></html>
)",
                     kProvides);
}

class LiveAppPage : public ::testing::Test, protected LiveCore {
 protected:
  void SetUp() override {
    fs::create_directories(folders.home + "/Documents");
    const std::string doc = folders.home + "/Documents/notes.html";
    const std::string svc = folders.home + "/Documents/keeper.html";
    std::ofstream(doc, std::ios::binary) << kPage;
    const std::string service = ServicePage();
    std::ofstream(svc, std::ios::binary) << service;
    auto code = codeset::Of(kPage);
    auto svcCode = codeset::Of(service);
    ASSERT_TRUE(code);
    ASSERT_TRUE(svcCode);
    // Each app's desktop entry, without which the core takes it for gone.
    const std::string entries = folders.home + "/.local/share/applications";
    fs::create_directories(entries);
    const auto entry = [&](const char* id, const char* name) {
      const std::string path = entries + "/fernwick-pageapp-" + id + ".desktop";
      std::ofstream(path) << "[Desktop Entry]\nType=Application\nName=" << name << "\nX-Fernwick-InstallID=" << id
                          << "\nX-Fernwick-BundleID=fernwick-pageapp-" << id << "\n";
      return path;
    };
    const std::string appEntry = entry(kApp, "Notes"), serviceEntry = entry(kService, "Keeper");
    const std::string apps = folders.config_dir + "/apps";
    fs::create_directories(apps + "/" + kApp);
    std::ofstream(apps + "/installed-v2.json") << fmt::format(
        R"({{"version":2,"minReader":2,"apps":[)"
        R"({{"id":"{0}","name":"Notes","documentPath":"{1}","launcherPath":"{7}","bundleId":"fernwick-pageapp-{0}",)"
        R"("loader":1,"installedAt":"2026-01-02T03:04:05Z","owner":"elsewhere","code":{{"accepted":["{2}"]}}}},)"
        R"({{"id":"{3}","name":"Keeper","documentPath":"{4}","launcherPath":"{8}","bundleId":"fernwick-pageapp-{3}",)"
        R"("loader":1,"installedAt":"2026-01-02T03:04:05Z","owner":"yours","code":{{"accepted":["{5}"]}},)"
        R"("windowless":true,"serviceName":"keeper","provides":{6}}}]}})",
        kApp, doc, code->HashV2, kService, svc, svcCode->HashV2, kProvides, appEntry, serviceEntry);
    std::ofstream(apps + "/grants-v2.json") << fmt::format(
        R"({{"version":2,"minReader":2,"grants":[{{"appId":"{}","power":"notifications","answer":"allow",)"
        R"("at":"2026-01-02T03:05:00Z"}}]}})",
        kApp);
    std::ofstream(apps + "/" + kApp + "/activity.jsonl")
        << R"({"at":"2026-01-02T03:05:00Z","kind":"grant","power":"notifications"})" << "\n";
    fs::permissions(apps + "/" + kApp + "/activity.jsonl", fs::perms::owner_read | fs::perms::owner_write);
    folders.extra_env["FERNWICK_SVC_NODE"] = base::LookPath("node").value_or("node");
    folders.extra_env["FERNWICK_SVC_SCRIPT"] = std::string(FW_SOURCE_DIR) + "/core/apps/headless/svc.cjs";
    model = AppModel::Make(loop, relay, relay->last());
    relay->onRestart = [this] { model->hostRestarted(); };
    ASSERT_TRUE(Start(fmt::format(R"({{"startOnLogin":false,"port":{}}})", fernwick::testing::FreePort())));
    defaults = std::make_unique<launch::AppDefaults>(folders.home + "/defaults.json");
    windows = std::make_unique<screens::WindowManager>(model, defaults.get());
    windows->openExternalURL = [](const std::string&) {};
    windows->showSettings(model::SettingsPane::apps);
    w = windows->settingsWindow();
    ASSERT_NE(w, nullptr);
    w->resize(840, 1600);
    ASSERT_TRUE(Settled([&] { return app(kApp) != nullptr; })) << host->stderrTail() << log();
  }
  void TearDown() override {
    windows.reset();
    Stop();
  }

  bool Settled(const std::function<bool()>& pred) { return screens::testing::SettledWithQt(loop, pred); }
  // The item of that name that is on screen now, under the item of the
  // name within (the whole window for none).
  QQuickItem* shown(const char* name, const char* within = nullptr) {
    QQuickItem* root = within ? shown(within) : w->contentItem();
    if (!root) return nullptr;
    std::vector<QQuickItem*> todo{root};
    while (!todo.empty()) {
      QQuickItem* i = todo.back();
      todo.pop_back();
      if (!i->isVisible()) continue;
      if (i->objectName() == QLatin1String(name)) return i;
      for (QQuickItem* c : i->childItems()) todo.push_back(c);
    }
    return nullptr;
  }
  bool press(const char* name, const char* within = nullptr) {
    if (!Settled([&] {
          QQuickItem* i = shown(name, within);
          if (!i || !i->isEnabled()) return false;
          w->grabWindow();
          return i->width() > 0 && i->height() > 0;
        }))
      return false;
    QQuickItem* i = shown(name, within);
    QTest::mouseClick(w, Qt::LeftButton, {}, i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint());
    return true;
  }
  const model::InstalledApp* app(const char* id) const {
    for (const model::InstalledApp& a : model->snapshot().installedApps)
      if (a.id == id) return &a;
    return nullptr;
  }
  // The core's log.
  std::string log() const {
    std::ifstream in(folders.config_dir + "/fernwick.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void openPage() { model->setRoute(model::SettingsRoute::app(kApp)); }

  std::shared_ptr<AppModel> model;
  std::unique_ptr<launch::AppDefaults> defaults;
  std::unique_ptr<screens::WindowManager> windows;
  QQuickWindow* w = nullptr;
};

TEST_F(LiveAppPage, RevokeTakesTheAllowedRowAwayWithTheSnapshot) {
  openPage();
  ASSERT_TRUE(Settled([&] { return shown("allowed-notifications") != nullptr; })) << host->stderrTail();
  EXPECT_EQ(shown("allowed-notifications")->property("title").toString(), QString::fromUtf8("Notifications \u00b7 Allowed"));
  ASSERT_TRUE(press("revoke", "allowed-notifications"));
  ASSERT_TRUE(Settled([&] {
    const model::InstalledApp* a = app(kApp);
    return a && (!a->allowed || a->allowed->empty());
  })) << host->stderrTail();
  ASSERT_TRUE(Settled([&] { return shown("allowed-notifications") == nullptr; }));
}

TEST_F(LiveAppPage, ClaimingMakesTheCoreAskForTheTypedPhrase) {
  openPage();
  ASSERT_TRUE(Settled([&] { return shown("claimRow") != nullptr; })) << host->stderrTail();
  ASSERT_TRUE(press("claim", "claimRow"));
  ASSERT_TRUE(Settled([&] {
    for (const model::ProgramRequest& r : model->snapshot().requests)
      if (r.kind == model::ProgramRequest::Kind::claimDocument) return true;
    return false;
  })) << host->stderrTail();
}

TEST_F(LiveAppPage, ClearLeavesNoActivity) {
  openPage();
  ASSERT_TRUE(Settled([&] { return shown("activity-0") != nullptr; })) << host->stderrTail();
  ASSERT_TRUE(press("clearActivity"));
  ASSERT_TRUE(Settled([&] { return shown("activityEmpty") != nullptr && shown("activity-0") == nullptr; }))
      << host->stderrTail();
  EXPECT_EQ(shown("activityEmpty")->property("text").toString(), "No activity yet.");
}

TEST_F(LiveAppPage, AServiceRunsUntilStopLeavesItIdle) {
  const std::string entry = std::string("service-") + kService;
  // The core leaves it idle until it is started or called.
  ASSERT_TRUE(Settled([&] { return shown("servicePill", entry.c_str()) != nullptr; })) << host->stderrTail();
  EXPECT_EQ(shown("servicePill", entry.c_str())->property("text").toString(), "Idle");
  ASSERT_TRUE(press("serviceMenu", entry.c_str()));
  ASSERT_TRUE(press("menuItem.restart"));
  ASSERT_TRUE(Settled([&] {
    QQuickItem* pill = shown("servicePill", entry.c_str());
    return pill && pill->property("text").toString() == "Running";
  })) << host->stderrTail() << log() << "status: " << (app(kService) ? app(kService)->serviceStatus.value_or("<none>") : "<no app>")
      << " error: " << (app(kService) ? app(kService)->serviceError.value_or("") : "");
  ASSERT_TRUE(press("serviceMenu", entry.c_str()));
  ASSERT_TRUE(press("menuItem.stop"));
  ASSERT_TRUE(Settled([&] {
    QQuickItem* pill = shown("servicePill", entry.c_str());
    return pill && pill->property("text").toString() == "Idle";
  })) << host->stderrTail();
}

}  // namespace
}  // namespace fernwick::app::appmodel
