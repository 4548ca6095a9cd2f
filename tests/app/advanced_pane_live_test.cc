// The Advanced pane of the window manager's settings window over the relay
// and the core built in this tree: a space limit typed in the Works offline
// card becomes the core's policy and comes back into the field, Turn off
// after the question turns offline copies off at the core, and Show app log
// reaches the core's reveal (recorded in its open log, not done).
#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/appmodel/app_model.h"
#include "app/screens/shell/shell_testing.h"
#include "app/screens/shell/window_manager.h"
#include "tests/app/allowed_page_core.h"

namespace fernwick::app::appmodel {
namespace {

using screens::testing::FindItem;

class LiveSettingsWindow : public fernwick::app::testing::AllowedPageCore {
 protected:
  void SetUp() override {
    openLog = folders.home + "/open.log";
    folders.extra_env["FERNWICK_OPEN_LOG"] = openLog;
    model = AppModel::Make(loop, relay, relay->last());
    StartCore();
    if (HasFatalFailure()) return;
    MakeWindows();
    windows->openExternalURL = [](const std::string&) {};
    windows->showSettings(model::SettingsPane::advanced);
    w = windows->settingsWindow();
    ASSERT_NE(w, nullptr);
    // Tall enough that the whole pane is on screen.
    w->resize(840, 1500);
    ASSERT_TRUE(Settled([&] { return FindItem(w, "offlineCard") != nullptr; }));
  }
  // The item of that name that is on screen now.
  QQuickItem* shown(const char* name) {
    QQuickItem* i = FindItem(w, name);
    return i && i->isVisible() ? i : nullptr;
  }
  bool press(const char* name) {
    if (!Settled([&] { return shown(name) && shown(name)->isEnabled(); })) return false;
    QQuickItem* i = shown(name);
    QTest::mouseClick(w, Qt::LeftButton, {}, i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint());
    return true;
  }
  // The visible button of the open alert.
  QQuickItem* alertButton(const char* name) {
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
  std::string openLogText() const {
    std::ifstream in(openLog);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  const model::OfflinePolicy& policy() const { return model->snapshot().preferences.offlinePolicy; }

  std::string openLog;
  QQuickWindow* w = nullptr;
};

TEST_F(LiveSettingsWindow, ATypedSpaceLimitBecomesTheCoresPolicy) {
  ASSERT_TRUE(model->snapshot().offline.available) << host->stderrTail();
  ASSERT_TRUE(Settled([&] { return model->snapshot().preferences.offlineCopies; }));
  ASSERT_TRUE(press("fullChoice.header"));
  ASSERT_TRUE(Settled([&] { return policy().mode == model::OfflineMode::full; })) << host->stderrTail();
  ASSERT_TRUE(press("limitsSwitch"));
  ASSERT_TRUE(Settled([&] { return policy().limited && shown("limitField"); })) << host->stderrTail();
  QQuickItem* field = shown("limitField");
  field->forceActiveFocus();
  for (char c : std::string("1,024")) QTest::keyClick(w, c);
  QTest::keyClick(w, Qt::Key_Return);
  ASSERT_TRUE(Settled([&] { return policy().limitMB == 1024; })) << host->stderrTail();
  EXPECT_EQ(policy().mode, model::OfflineMode::full);
  EXPECT_TRUE(policy().limited);
  ASSERT_TRUE(Settled([&] { return field->property("text").toString() == "1024"; }));
}

TEST_F(LiveSettingsWindow, TurnOffAfterTheQuestionTurnsOfflineCopiesOff) {
  ASSERT_TRUE(Settled([&] { return model->snapshot().preferences.offlineCopies; }));
  ASSERT_TRUE(press("offlineSwitch"));
  ASSERT_TRUE(Settled([&] { return alertButton("alertAction") != nullptr; }));
  EXPECT_EQ(alertButton("alertAction")->property("text").toString(), "Turn off");
  EXPECT_TRUE(model->snapshot().preferences.offlineCopies);  // nothing sent before the answer
  ASSERT_TRUE(press("alertAction"));
  ASSERT_TRUE(Settled([&] { return !model->snapshot().preferences.offlineCopies; })) << host->stderrTail();
  ASSERT_TRUE(Settled([&] { return !shown("offlineSwitch")->property("checked").toBool(); }));
}

TEST_F(LiveSettingsWindow, ShowAppLogReachesTheCoresReveal) {
  ASSERT_TRUE(press("showAppLog"));
  const std::string config = folders.config_dir;
  ASSERT_TRUE(Settled([&] {
    const std::string log = openLogText();
    return log.find("reveal " + config + "/fernwick.log\n") != std::string::npos ||
           log.find("reveal " + config + "\n") != std::string::npos;
  })) << openLogText() << host->stderrTail();
}

}  // namespace
}  // namespace fernwick::app::appmodel
