// The Apps pane of the window manager's settings window over the relay and
// the core built in this tree, with one installed app, "Notes", seeded with
// its code accepted: turning "Allow HTML file apps" off reaches the core
// and takes the AI reading row away; Rename… renames the app and its
// desktop entry; Uninstall… takes its row away; and a tray item the app's
// window (the stand-in of tests/fakewindow) keeps running shows under
// Running now until Stop makes the core push quit to the window.
#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "app/appmodel/app_model.h"
#include "app/launch/app_defaults.h"
#include "app/screens/shell/shell_testing.h"
#include "app/screens/shell/window_manager.h"
#include "core/trust/code_identity/codeset.h"
#include "tests/app/live_core.h"
#include "tests/fakewindow/control.h"
#include "tests/host/raw_http.h"

namespace fernwick::app::appmodel {
namespace {

namespace fs = std::filesystem;
using fernwick::app::testing::LiveCore;
using fernwick::testing::FakeWindow;
using screens::testing::FindItem;

constexpr char kID[] = "00112233445566ff";

constexpr char kPage[] =
    R"(<!doctype html><html><head><title>Notes</title><script type="text/x-wisp-app">)"
    R"({"window":{"width":800,"height":600},"can":["menu-bar"]})"
    R"(</script></head><body><script>let notes = [];</script></body></html>)"
    "\n";

class LiveAppsPane : public ::testing::Test, protected LiveCore {
 protected:
  void SetUp() override {
    fs::create_directories(folders.home + "/Documents");
    const std::string doc = folders.home + "/Documents/notes.html";
    std::ofstream(doc, std::ios::binary) << kPage;
    const std::string entries = folders.home + "/.local/share/applications";
    fs::create_directories(entries);
    entry = entries + "/fernwick-pageapp-" + std::string(kID) + ".desktop";
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Notes\nX-Fernwick-InstallID=" << kID << "\n"
                         << "X-Fernwick-BundleID=fernwick-pageapp-" << kID << "\n";
    auto code = codeset::Of(kPage);
    ASSERT_TRUE(code);
    fs::create_directories(folders.config_dir + "/apps");
    std::ofstream(folders.config_dir + "/apps/installed-v2.json") << fmt::format(
        R"({{"version":2,"minReader":2,"apps":[{{"id":"{}","name":"Notes","documentPath":"{}","launcherPath":"{}",)"
        R"("bundleId":"fernwick-pageapp-{}","loader":1,"installedAt":"2026-01-02T03:04:05Z","owner":"elsewhere",)"
        R"("code":{{"accepted":["{}"]}}}}]}})",
        kID, doc, entry, kID, code->HashV2);
    folders.extra_env["FERNWICK_APP_WINDOW"] = FAKEWINDOW_JS;
    // The stand-in window closes when the core pushes quit.
    std::ofstream(folders.home + "/fakewindow-quits") << "";
    model = AppModel::Make(loop, relay, relay->last());
    relay->onRestart = [this] { model->hostRestarted(); };
    ASSERT_TRUE(Start(fmt::format(R"({{"startOnLogin":false,"port":{}}})", fernwick::testing::FreePort())));
    defaults = std::make_unique<launch::AppDefaults>(folders.home + "/defaults.json");
    windows = std::make_unique<screens::WindowManager>(model, defaults.get());
    windows->openExternalURL = [](const std::string&) {};
    windows->showSettings(model::SettingsPane::apps);
    w = windows->settingsWindow();
    ASSERT_NE(w, nullptr);
    w->resize(840, 1400);
    ASSERT_TRUE(Settled([&] { return shown(row().c_str()) != nullptr; })) << host->stderrTail();
  }
  void TearDown() override {
    windows.reset();
    window.reset();
    Stop();
  }

  bool Settled(const std::function<bool()>& pred) { return screens::testing::SettledWithQt(loop, pred); }
  static std::string row() { return std::string("app-") + kID; }
  // The item of that name that is on screen now.
  QQuickItem* shown(const char* name) {
    std::vector<QQuickItem*> todo{w->contentItem()};
    while (!todo.empty()) {
      QQuickItem* i = todo.back();
      todo.pop_back();
      if (!i->isVisible()) continue;
      if (i->objectName() == QLatin1String(name)) return i;
      for (QQuickItem* c : i->childItems()) todo.push_back(c);
    }
    return nullptr;
  }
  // Presses the item once it is laid out (a menu's items are made as it
  // opens and placed by the next frame).
  bool press(const char* name) {
    if (!Settled([&] {
          QQuickItem* i = shown(name);
          if (!i || !i->isEnabled()) return false;
          w->grabWindow();
          return i->width() > 0 && i->height() > 0;
        }))
      return false;
    QQuickItem* i = shown(name);
    QTest::mouseClick(w, Qt::LeftButton, {}, i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint());
    return true;
  }
  // Picks key in the menu of the app's row.
  bool pick(const char* key) {
    if (!press("appMenu")) return false;
    return press((std::string("menuItem.") + key).c_str());
  }
  const model::InstalledApp* notes() const {
    for (const model::InstalledApp& a : model->snapshot().installedApps)
      if (a.id == kID) return &a;
    return nullptr;
  }
  std::string entryText() const {
    std::ifstream in(entry);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string entry;
  std::shared_ptr<AppModel> model;
  std::unique_ptr<launch::AppDefaults> defaults;
  std::unique_ptr<screens::WindowManager> windows;
  std::unique_ptr<FakeWindow> window;
  QQuickWindow* w = nullptr;
};

TEST_F(LiveAppsPane, AllowHTMLFileAppsOffReachesTheCoreAndTakesTheAIRowAway) {
  ASSERT_TRUE(model->snapshot().preferences.pageApps);
  ASSERT_NE(shown("aiReadRow"), nullptr);
  ASSERT_TRUE(press("appsSwitch"));
  ASSERT_TRUE(Settled([&] { return !model->snapshot().preferences.pageApps; })) << host->stderrTail();
  ASSERT_TRUE(Settled([&] { return shown("aiReadRow") == nullptr && shown("aiReadDivider") == nullptr; }));
  EXPECT_FALSE(shown("appsSwitch")->property("checked").toBool());
  EXPECT_NE(shown("dangerRow"), nullptr);
}

TEST_F(LiveAppsPane, RenameRenamesTheAppAndItsEntryAndUninstallTakesTheRowAway) {
  ASSERT_TRUE(pick("rename"));
  ASSERT_TRUE(Settled([&] { return shown("alertField") != nullptr; }));
  QQuickItem* field = shown("alertField");
  EXPECT_EQ(field->property("text").toString(), "Notes");
  field->forceActiveFocus();
  QTest::keyClick(w, Qt::Key_End);
  QTest::keyClick(w, Qt::Key_Space);
  QTest::keyClick(w, Qt::Key_2);
  ASSERT_TRUE(Settled([&] { return field->property("text").toString() == "Notes 2"; }));
  ASSERT_TRUE(press("alertAction"));
  ASSERT_TRUE(Settled([&] { return notes() && notes()->name == "Notes 2"; })) << host->stderrTail();
  ASSERT_TRUE(Settled([&] {
    QQuickItem* r = shown(row().c_str());
    QQuickItem* main = r ? screens::testing::FindItem(w, "appMain") : nullptr;
    return main && main->property("title").toString() == "Notes 2";
  }));
  EXPECT_NE(entryText().find("\nName=Notes 2\n"), std::string::npos) << entryText();

  ASSERT_TRUE(pick("uninstall"));
  ASSERT_TRUE(Settled([&] { return shown("alertAction") != nullptr; }));
  EXPECT_EQ(shown("alertAction")->property("text").toString(), "Uninstall");
  ASSERT_TRUE(press("alertAction"));
  ASSERT_TRUE(Settled([&] { return notes() == nullptr; })) << host->stderrTail();
  ASSERT_TRUE(Settled([&] { return shown(row().c_str()) == nullptr && shown("installedEmpty") != nullptr; }));
}

TEST_F(LiveAppsPane, ATrayItemRunsUntilStopQuitsTheWindow) {
  std::optional<HostOutcome> opened;
  model->submit(HostAction{HostAction::openApp{kID}}, [&](HostOutcome o) { opened = std::move(o); });
  ASSERT_TRUE(Settled([&] { return opened.has_value(); })) << host->stderrTail();
  ASSERT_TRUE(std::holds_alternative<HostOutcome::done>(opened->value)) << host->stderrTail();
  window = FakeWindow::Connect(folders.home, kID);
  ASSERT_TRUE(window) << "the stand-in window did not open\n" << host->stderrTail();
  ASSERT_FALSE(window->LoadPage("1").empty()) << "no served token";
  window->Call("1.1", "menu-bar", "set", R"({"title":"Notes","keepRunning":true})", true);
  const json::Value set = window->Reply("1.1");
  ASSERT_TRUE(set["ok"].BoolOr(false)) << host->stderrTail();

  std::string run;
  ASSERT_TRUE(Settled([&] {
    for (const model::RunningItem& r : model->snapshot().runningNow)
      if (r.kind == "menu-bar" && r.appID == kID) run = r.id;
    return !run.empty() && shown(("run-" + run).c_str()) != nullptr;
  })) << host->stderrTail();
  QQuickItem* item = shown(("run-" + run).c_str());
  EXPECT_EQ(item->property("title").toString(), "Notes");
  EXPECT_TRUE(item->property("subtitle").toString().startsWith(QString::fromUtf8("Running in the tray \u00B7 ")))
      << item->property("subtitle").toString().toStdString();

  ASSERT_TRUE(press(("stop-" + run).c_str()));
  ASSERT_TRUE(Settled([&] { return model->snapshot().runningNow.empty(); })) << host->stderrTail();
  ASSERT_TRUE(Settled([&] { return shown(("run-" + run).c_str()) == nullptr && shown("runningTitle") == nullptr; }));
  const json::Value quit = window->Find(
      [](const json::Value& v) { return v["type"].StringOr("") == "push" && v["name"].StringOr("") == "quit"; });
  EXPECT_FALSE(quit.IsNull()) << host->stderrTail();
}

}  // namespace
}  // namespace fernwick::app::appmodel
