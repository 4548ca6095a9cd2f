// The General and Updates panes of the window manager's settings window and
// its welcome window over the relay and the core built in this tree, the
// test playing the app's entry: choosing Dark becomes the core's
// preference and the choice follows it back; the welcome's Open Dashboard
// finishes the welcome and has the core open its dashboard (recorded, not
// done); and with the update coordinator made and started as the entry
// does for this copy, a build without a feed key tells why it does not
// update.
#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <unistd.h>

#include "app/appmodel/app_model.h"
#include "app/appmodel/folder_chooser.h"
#include "app/appmodel/update_coordinator.h"
#include "app/hostclient/host_cli.h"
#include "app/model/host_state.h"
#include "app/screens/shell/shell_testing.h"
#include "app/screens/shell/window_manager.h"
#include "app/update/update_coordinator.h"
#include "app/update/update_gate.h"
#include "tests/app/allowed_page_core.h"

namespace fernwick::app::appmodel {
namespace {

using screens::testing::FindItem;

// Answers no question: none is asked here.
struct Unasked : update::UpdatePresenter {
  int asked = 0;
  void askAboutUnsaved(const std::vector<std::string>&, std::function<void(update::QuitChoice)> done) override {
    ++asked;
    done(update::QuitChoice::cancel);
  }
  void askAboutRunningWork(std::function<void(bool)> done) override {
    ++asked;
    done(false);
  }
  void updateNotStarted() override { ++asked; }
  void restartFailed() override { ++asked; }
  void checkEnded(update::UpdateCheckResult) override { ++asked; }
};

// A chooser the person cancels; counts the files asked for.
struct CancelledChooser : FolderChooser {
  int files = 0;
  std::optional<std::string> first(const model::HostSnapshot&) override { return std::nullopt; }
  void choose(const std::optional<std::string>&, const model::HostSnapshot&, PathDone done) override {
    done(std::nullopt);
  }
  void chooseToTrust(const std::optional<std::string>&, const model::HostSnapshot&, PathDone done) override {
    done(std::nullopt);
  }
  void chooseFile(PathDone done) override {
    ++files;
    done(std::nullopt);
  }
};

class LiveSettingsWindow : public fernwick::app::testing::AllowedPageCore {
 protected:
  void SetUp() override {
    openLog = folders.home + "/open.log";
    folders.extra_env["FERNWICK_OPEN_LOG"] = openLog;
    model = AppModel::Make(loop, relay, relay->last());
    StartCore();
    if (HasFatalFailure()) return;
    MakeWindows();
    windows->openExternalURL = [this](const std::string& u) { browser.push_back(u); };
  }
  void TearDown() override {
    windows.reset();
    if (updates) model->setUpdater(nullptr);
    updates.reset();
    cli.reset();
    AllowedPageCore::TearDown();
  }
  QQuickItem* shown(QQuickWindow* w, const char* name) {
    QQuickItem* i = FindItem(w, name);
    return i && i->isVisible() ? i : nullptr;
  }
  bool press(QQuickWindow* w, QQuickItem* i) {
    if (!i || !Settled([&] { return i->isVisible() && i->isEnabled(); })) return false;
    QTest::mouseClick(w, Qt::LeftButton, {}, i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint());
    return true;
  }
  std::string openLogText() const {
    std::ifstream in(openLog);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  QQuickWindow* settingsAt(model::SettingsPane pane, const char* ready) {
    windows->showSettings(pane);
    QQuickWindow* w = windows->settingsWindow();
    if (!w) return nullptr;
    w->resize(840, 1000);
    if (!Settled([&] { return shown(w, ready) != nullptr; })) return nullptr;
    return w;
  }

  std::string openLog;
  std::vector<std::string> browser;
  std::unique_ptr<hostclient::HostCLI> cli;
  Unasked presenter;
  std::shared_ptr<update::UpdateCoordinator> updates;
};

TEST_F(LiveSettingsWindow, DarkBecomesTheCoresAppearanceAndTheChoiceFollows) {
  QQuickWindow* w = settingsAt(model::SettingsPane::general, "appearance");
  ASSERT_NE(w, nullptr);
  QQuickItem* choice = shown(w, "appearance");
  ASSERT_NE(model->snapshot().preferences.appearance, model::Appearance::dark);
  QQuickItem* dark = nullptr;
  std::vector<QQuickItem*> todo{choice};
  while (!todo.empty() && !dark) {
    QQuickItem* i = todo.back();
    todo.pop_back();
    if (i->inherits("QQuickAbstractButton") && i->property("text").toString() == "Dark") dark = i;
    for (QQuickItem* c : i->childItems()) todo.push_back(c);
  }
  ASSERT_TRUE(press(w, dark));
  ASSERT_TRUE(Settled([&] { return model->snapshot().preferences.appearance == model::Appearance::dark; }))
      << host->stderrTail();
  ASSERT_TRUE(Settled([&] { return choice->property("selection").toString() == "dark"; }));
  // The core keeps it: a fresh snapshot says the same.
  EXPECT_EQ(relay->last().preferences.appearance, model::Appearance::dark);
}

TEST_F(LiveSettingsWindow, TheWelcomesOpenDashboardHasTheCoreOpenItsDashboard) {
  // Show again, from the General pane, as the person does.
  QQuickWindow* settings = settingsAt(model::SettingsPane::general, "showWelcome");
  ASSERT_NE(settings, nullptr);
  ASSERT_TRUE(press(settings, shown(settings, "showWelcome")));
  ASSERT_TRUE(Settled([&] { return windows->welcomeWindow() && windows->welcomeWindow()->isVisible(); }));
  QQuickWindow* welcome = windows->welcomeWindow();
  EXPECT_EQ(welcome->width(), 600);
  EXPECT_FALSE(defaults->boolean(screens::WindowManager::kWelcomeDoneKey));
  ASSERT_TRUE(Settled([&] { return !model->snapshot().host.can.empty(); }));
  const std::string dashboard = model->snapshot().host.dashboardURL;
  ASSERT_FALSE(dashboard.empty());
  // Open an .fernwick file asks for a file and leaves the welcome open.
  auto chooser = std::make_shared<CancelledChooser>();
  model->setFolderChooser(chooser);
  ASSERT_TRUE(press(welcome, shown(welcome, "openFile")));
  ASSERT_TRUE(Settled([&] { return chooser->files == 1; }));
  EXPECT_EQ(windows->welcomeWindow(), welcome);
  EXPECT_TRUE(welcome->isVisible());
  EXPECT_FALSE(defaults->boolean(screens::WindowManager::kWelcomeDoneKey));
  ASSERT_TRUE(press(welcome, shown(welcome, "openDashboard")));
  // The core opens its dashboard: through the app (its open request) or,
  // under the open log, written there.
  auto opened = [&] {
    for (const std::string& u : urls)
      if (u.starts_with(dashboard.substr(0, dashboard.find('/', 8)))) return true;
    return openLogText().find(dashboard.substr(0, dashboard.find('/', 8))) != std::string::npos;
  };
  ASSERT_TRUE(Settled(opened)) << openLogText() << host->stderrTail();
  EXPECT_TRUE(defaults->boolean(screens::WindowManager::kWelcomeDoneKey));
  EXPECT_TRUE(Settled([&] { return windows->welcomeWindow() == nullptr; }));
}

TEST_F(LiveSettingsWindow, AKeylessBuildsUpdatesPaneTellsWhyItDoesNotUpdate) {
  if (!update::UpdateGate::builtInPublicKey()->empty()) GTEST_SKIP() << "this build carries a feed key";
  ASSERT_TRUE(Settled([&] { return !model->snapshot().update.current.empty(); })) << host->stderrTail();
  const std::string version = model->snapshot().update.current;
  // As the entry makes and starts it: the gate's verdict for this copy,
  // no driver when the gate refuses.
  const std::string folder = std::string(FERNWICK_BIN).substr(0, std::string(FERNWICK_BIN).rfind('/'));
  const update::UpdateGate::Refusal refusal =
      update::UpdateGate::checkThisCopy(folder + "/fernwick-app", ::access(folder.c_str(), W_OK) == 0, version);
  ASSERT_EQ(refusal, update::UpdateGate::Refusal::noFeedOrKey);
  cli = std::make_unique<hostclient::HostCLI>(loop, FERNWICK_BIN, folders.Env());
  updates = std::make_shared<update::UpdateCoordinator>(loop, nullptr, *cli, presenter, ::getpid(), version);
  updates->onChange = [this] { model->updaterChanged(); };
  model->setUpdater(updates);
  bool decided = false;
  updates->start(refusal, [&] { decided = true; });
  ASSERT_TRUE(Settled([&] { return decided; }));
  EXPECT_FALSE(updates->isTranslocatedOrReadOnly());

  QQuickWindow* w = settingsAt(model::SettingsPane::updates, "statusRow");
  ASSERT_NE(w, nullptr);
  QQuickItem* row = shown(w, "statusRow");
  const std::string want = "Fernwick " + model::UpdateState::shortVersion(version) +
                           " \u00b7 Test and development builds don't auto-update";
  ASSERT_TRUE(Settled([&] { return row->property("subtitle").toString().toStdString() == want; }))
      << row->property("subtitle").toString().toStdString();
  EXPECT_EQ(row->property("title").toString(), "Automatic updates are off for this build");
  EXPECT_EQ(shown(w, "checkNow"), nullptr);
  EXPECT_EQ(presenter.asked, 0);
}

}  // namespace
}  // namespace fernwick::app::appmodel
