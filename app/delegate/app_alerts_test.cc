#include "app/delegate/app_alerts.h"

#include <gtest/gtest.h>

namespace fernwick::app::delegate {
namespace {

using namespace alerts;

// Windows that hold each alert until the test answers it.
struct HeldWindows : AlertWindows {
  void show(const Alert& alert, std::function<void(int)> answered) override {
    shown.push_back(alert);
    pending = std::move(answered);
  }
  void answer(int r) { std::exchange(pending, {})(r); }
  std::vector<Alert> shown;
  std::function<void(int)> pending;
};

// Each question's answer for each response, the closed alert among them,
// and the alerts asked before the windows came, shown once they do, one at
// a time in order.
TEST(AppAlerts, AnswersFollowTheButtonAndAlertsWaitTheirTurn) {
  int quits = 0;
  AppAlerts alerts([] { return std::string("2.1.0"); }, [&] { ++quits; });
  std::vector<std::string> got;
  alerts.askAboutUnsaved({"a.html"}, [&](update::QuitChoice c) { got.push_back(fmt::format("unsaved {}", int(c))); });
  alerts.portTaken(4545);
  alerts.checkEnded(update::UpdateCheckResult::latest);
  EXPECT_EQ(alerts.waiting(), 3u);

  HeldWindows windows;
  alerts.attach(&windows);
  ASSERT_EQ(windows.shown.size(), 1u);
  EXPECT_EQ(windows.shown[0].operation, "askAboutUnsaved");
  windows.answer(1);
  ASSERT_EQ(windows.shown.size(), 2u);
  EXPECT_EQ(windows.shown[1].title, "Port 4545 is in use");
  windows.answer(kAlertClosed);
  EXPECT_EQ(quits, 0);  // only its button quits
  ASSERT_EQ(windows.shown.size(), 3u);
  EXPECT_EQ(windows.shown[2].message, "Fernwick 2.1 is the newest version.");
  windows.answer(0);
  EXPECT_FALSE(alerts.showing());
  EXPECT_EQ(got, std::vector<std::string>{"unsaved 1"});

  struct Case {
    int response;
    update::QuitChoice unsaved;
    bool restart, finished;
  };
  for (const Case& c : std::vector<Case>{{0, update::QuitChoice::retry, true, true},
                                         {1, update::QuitChoice::quitAnyway, false, false},
                                         {2, update::QuitChoice::cancel, false, false},
                                         {kAlertClosed, update::QuitChoice::cancel, false, false}}) {
    std::optional<update::QuitChoice> choice;
    std::optional<bool> restart, finished;
    alerts.askAboutUnsaved({}, [&](update::QuitChoice q) { choice = q; });
    windows.answer(c.response);
    alerts.askAboutRunningWork([&](bool b) { restart = b; });
    windows.answer(c.response);
    alerts.finishingUp(3, [&](bool b) { finished = b; });
    windows.answer(c.response);
    EXPECT_EQ(choice, c.unsaved) << c.response;
    EXPECT_EQ(restart, c.restart) << c.response;
    EXPECT_EQ(finished, c.finished) << c.response;
  }
  alerts.portTaken(1);
  windows.answer(0);
  EXPECT_EQ(quits, 1);

  // Behind the one shown, a bounded number wait; the rest answer as closed.
  alerts.cantOpen("0.html", {});
  for (size_t i = 0; i < AppAlerts::kMaxWaiting; ++i) alerts.cantOpen(fmt::format("{}.html", i + 1), {});
  std::optional<update::QuitChoice> late;
  alerts.askAboutUnsaved({"a.html"}, [&](update::QuitChoice c) { late = c; });
  EXPECT_EQ(late, update::QuitChoice::cancel);
  EXPECT_EQ(alerts.waiting(), AppAlerts::kMaxWaiting);
}

TEST(AppAlerts, TheTraceLineNamesEveryPart) {
  EXPECT_EQ(AlertTraceLine(AlertOf::runningWork()),
            R"(alert {"buttons":[{"destructive":true,"key":"","title":"Restart anyway"},)"
            R"({"destructive":false,"key":"escape","title":"Cancel"}],)"
            R"("message":"Restarting Fernwick stops any running AI edit, Ask AI request, command or sync.",)"
            R"("operation":"askAboutRunningWork","title":"Something is still running"})");
}

}  // namespace
}  // namespace fernwick::app::delegate
