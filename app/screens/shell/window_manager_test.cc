// The window manager over a scripted host: the settings window made once and
// fitted to its content, the reopen order, the welcome window's end, the
// dashboard's open while the core starts, the request panel's answers,
// close rule and raising, and the notice card.
#include <QTest>
#include <QWindow>

#include "app/hostwire/host_action.h"
#include "app/model/raw_values.h"
#include "app/screens/shell/shell_testing.h"
#include "app/strings/texts.h"
#include "app/tessel/color_scheme.h"

namespace fernwick::app::screens {
namespace {

using appmodel::HostAction;
using model::HostSnapshot;
using model::ProgramRequest;
using model::WaitingItem;
using testing::ShellRig;

using WindowManagerTest = ShellRig;

// The request bodies of what the model performed, each with the id "A1".
std::vector<std::string> bodies(const std::vector<HostAction>& performed) {
  std::vector<std::string> out;
  for (const HostAction& a : performed) out.push_back(*hostwire::body("A1", *hostwire::wire(a)));
  return out;
}

// A snapshot with one question of kind, its waiting item "w-" + id.
HostSnapshot asking(ProgramRequest::Kind kind, std::string id, int64_t revision, std::optional<int64_t> attention) {
  HostSnapshot s;
  ProgramRequest r;
  r.id = id;
  r.kind = kind;
  r.revision = revision;
  r.document = "~/Drafts/plan.html";
  r.attention = attention;
  r.answers = {"deny", "allow"};
  s.requests.push_back(r);
  WaitingItem w;
  w.id = "w-" + id;
  w.kind = WaitingItem::Kind::programRequest;
  w.subjectID = id;
  s.waiting.push_back(w);
  s.host.can = {{"app.install", true}};
  return s;
}

// Two questions in one snapshot, first then second.
HostSnapshot both(HostSnapshot first, const HostSnapshot& second) {
  first.requests.push_back(second.requests[0]);
  first.waiting.push_back(second.waiting[0]);
  return first;
}

TEST_F(WindowManagerTest, SettingsIsOneWindowThatFollowsTheRouteAndFitsItsContent) {
  windows->showSettings(model::SettingsPane::folders);
  settle();
  QQuickWindow* first = windows->settingsWindow();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(find(first, "paneTitle")->property("text").toString(), "Folders");

  windows->showSettings(model::SettingsRoute::app("a1"));
  settle();
  EXPECT_EQ(windows->settingsWindow(), first);
  EXPECT_EQ(rig.model->route(), model::SettingsRoute::app("a1"));
  EXPECT_EQ(find(first, "paneTitle")->property("text").toString(), "Apps");

  QQuickItem* content = find(first, "content");
  ASSERT_NE(content, nullptr);
  for (auto [fitting, height] : {std::pair{300, 490}, std::pair{900, 640}, std::pair{555, 555}}) {
    content->setImplicitHeight(fitting);
    windows->showSettings(model::SettingsPane::general);
    settle();
    EXPECT_EQ(first->size(), QSize(840, height)) << fitting;
  }
  // In full screen the size is left alone.
  first->showFullScreen();
  settle();
  const QSize full = first->size();
  ASSERT_TRUE(first->windowStates() & Qt::WindowFullScreen) << first->windowStates();
  content->setImplicitHeight(300);
  windows->showSettings(model::SettingsPane::updates);
  settle();
  EXPECT_EQ(first->size(), full);
  EXPECT_EQ(rig.model->route(), model::SettingsRoute::pane(model::SettingsPane::updates));
  first->showNormal();
  settle();

  // Closing only hides it; the next call shows the same window again.
  first->close();
  settle();
  windows->showSettings(model::SettingsPane::sync);
  settle();
  EXPECT_EQ(windows->settingsWindow(), first);
  EXPECT_TRUE(first->isVisible());
}

TEST_F(WindowManagerTest, TheSettingsScreensOpenTheDashboardTheWelcomeAndThePanel) {
  HostSnapshot s = asking(ProgramRequest::Kind::folderRead, "r1", 1, std::nullopt);
  push(s);
  windows->showSettings(model::SettingsPane::general);
  settle();
  QQuickWindow* w = windows->settingsWindow();
  ASSERT_NE(w, nullptr);
  QMetaObject::invokeMethod(w, "answer", Q_ARG(QString, "w-r1"));
  settle();
  ASSERT_NE(windows->requestPanel(), nullptr);
  EXPECT_EQ(windows->shownItemID(), "w-r1");
  QMetaObject::invokeMethod(w, "openDashboard");
  settle();
  EXPECT_EQ(rig.host->types(), (std::vector<std::string>{"dashboard.open"}));
  QMetaObject::invokeMethod(w, "showWelcome");
  settle();
  ASSERT_NE(windows->welcomeWindow(), nullptr);
  EXPECT_TRUE(windows->welcomeWindow()->isVisible());
}

TEST_F(WindowManagerTest, ReopenPrefersAVisibleInAppWindowThenSettingsThenAMinimisedOneThenWelcome) {
  QWindow hidden, shown, minimised;
  shown.resize(200, 200);
  minimised.resize(200, 200);
  std::vector<QWindow*> inApp;
  windows->inAppWindows = [&] { return inApp; };

  // Nothing open: the welcome window.
  windows->handleReopen();
  settle();
  ASSERT_NE(windows->welcomeWindow(), nullptr);
  EXPECT_TRUE(windows->welcomeWindow()->isVisible());
  windows->welcomeWindow()->close();
  settle();

  // A minimised in-app window comes back, before the welcome.
  minimised.showMinimized();
  inApp = {&minimised, &hidden};
  windows->handleReopen();
  settle();
  EXPECT_FALSE(minimised.windowStates() & Qt::WindowMinimized);
  EXPECT_TRUE(minimised.isVisible());
  EXPECT_EQ(windows->welcomeWindow(), nullptr);

  // A visible settings window comes before a minimised in-app window, and a
  // visible in-app window before both.
  minimised.showMinimized();
  windows->showSettings(model::SettingsPane::general);
  settle();
  windows->settingsWindow()->lower();
  windows->handleReopen();
  settle();
  EXPECT_EQ(QGuiApplication::focusWindow(), windows->settingsWindow());
  EXPECT_TRUE(minimised.windowStates() & Qt::WindowMinimized);

  shown.show();
  inApp = {&shown, &minimised, &hidden};
  windows->handleReopen();
  settle();
  EXPECT_EQ(QGuiApplication::focusWindow(), &shown);
  EXPECT_EQ(windows->welcomeWindow(), nullptr);
}

TEST_F(WindowManagerTest, TheWelcomeEndsWhenItClosesOrAnInAppWindowOpensOverIt) {
  windows->showWelcome();
  settle();
  QQuickWindow* first = windows->welcomeWindow();
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(welcomeDone());
  EXPECT_EQ(find(first, "openDashboard")->property("text").toString(), "Open Dashboard");

  // A second welcome replaces the first, whose close finishes the welcome.
  windows->showWelcome();
  settle();
  EXPECT_TRUE(welcomeDone());
  ASSERT_NE(windows->welcomeWindow(), nullptr);
  EXPECT_TRUE(windows->welcomeWindow()->isVisible());

  ASSERT_TRUE(defaults->setBoolean(WindowManager::kWelcomeDoneKey, false));
  windows->inAppWindowShown();
  settle();
  EXPECT_TRUE(welcomeDone());
  EXPECT_EQ(windows->welcomeWindow(), nullptr);

  // The settings window closes it too.
  ASSERT_TRUE(defaults->setBoolean(WindowManager::kWelcomeDoneKey, false));
  windows->showWelcome();
  settle();
  windows->showSettings(model::SettingsPane::general);
  settle();
  EXPECT_TRUE(welcomeDone());
  EXPECT_EQ(windows->welcomeWindow(), nullptr);
}

TEST_F(WindowManagerTest, TheDashboardWaitsForTheCoresFirstAnswerAndNotAfterItStopped) {
  std::vector<std::string> notes;
  auto heard = rig.model->onChange.subscribe([&](appmodel::AppModel::Property p) {
    if (p == appmodel::AppModel::Property::note && rig.model->note()) notes.push_back(*rig.model->note());
  });
  windows->openBundledDashboard();
  windows->openBundledDashboard();
  settle();
  EXPECT_EQ(notes, (std::vector<std::string>(2, std::string(strings::Panel::notReady))));
  EXPECT_TRUE(windows->pendingOpenDashboard());
  push(HostSnapshot{});
  EXPECT_TRUE(rig.host->performed.empty());

  HostSnapshot answered;
  answered.host.can = {{"app.install", true}};
  push(answered);
  EXPECT_EQ(bodies(rig.host->performed), (std::vector<std::string>{R"({"id":"A1","type":"dashboard.open"})"}));
  EXPECT_FALSE(windows->pendingOpenDashboard());
  push(answered);
  EXPECT_EQ(rig.host->performed.size(), 1u);

  HostSnapshot stopped;
  stopped.hostStopped = true;
  push(stopped);
  notes.clear();
  windows->openBundledDashboard();
  settle();
  EXPECT_EQ(notes, (std::vector<std::string>{std::string(strings::Panel::hostStopped)}));
  EXPECT_EQ(rig.host->performed.size(), 1u);
}

TEST_F(WindowManagerTest, ASampleModelsDashboardIsItsBundledPageOrANote) {
  HostSnapshot sample;
  sample.isSample = true;
  sample.host.can = {{"app.install", true}};
  push(sample);
  windows->bundledDashboard = [] { return std::nullopt; };
  windows->openBundledDashboard();
  settle();
  EXPECT_EQ(rig.model->note(), std::string(strings::Preview::dashboardMissing));
  windows->bundledDashboard = [] { return std::optional<std::string>("/opt/fernwick/dashboard-preview.html"); };
  windows->openBundledDashboard();
  EXPECT_EQ(opened, (std::vector<std::string>{"file:///opt/fernwick/dashboard-preview.html"}));
  EXPECT_TRUE(rig.host->performed.empty());
}

TEST_F(WindowManagerTest, TheAppearanceFollowsThePreference) {
  auto* scheme = windows->engine().singletonInstance<tessel::TesselScheme*>(qmlTypeId("Tessel", 1, 0, "TesselScheme"));
  ASSERT_NE(scheme, nullptr);
  for (auto [appearance, dark] : {std::pair{model::Appearance::dark, true}, std::pair{model::Appearance::light, false},
                                  std::pair{model::Appearance::dark, true}, std::pair{model::Appearance::system, false}}) {
    HostSnapshot s;
    s.preferences.appearance = appearance;
    push(s);
    // Without a portal on the test's bus the desktop's scheme is light.
    EXPECT_EQ(scheme->dark(), dark) << model::RawValue(appearance);
  }
}

TEST_F(WindowManagerTest, QuittingWithThePanelOpenSendsNothing) {
  const HostSnapshot s = asking(ProgramRequest::Kind::installApp, "r1", 3, std::nullopt);
  push(s);
  windows->showRequest(s.waiting[0]);
  settle();
  ASSERT_NE(windows->requestPanel(), nullptr);
  windows.reset();
  settle();
  EXPECT_TRUE(rig.host->performed.empty());
}

TEST_F(WindowManagerTest, EscapeDeniesAnInstallAndLeavesAFolderReadWaiting) {
  const HostSnapshot s = both(asking(ProgramRequest::Kind::installApp, "r1", 3, std::nullopt),
                             asking(ProgramRequest::Kind::folderRead, "r2", 1, std::nullopt));
  push(s);

  windows->showRequest(s.waiting[0]);
  settle();
  QQuickWindow* panel = windows->requestPanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(panel->isVisible());
  EXPECT_EQ(find(panel, "requestTitle")->property("text").toString(), "A page asks to install as an app");
  EXPECT_NE(find(panel, "answer-deny"), nullptr);
  EXPECT_TRUE(panel->flags() & Qt::WindowStaysOnTopHint);
  QTest::keyClick(panel, Qt::Key_Escape);
  settle();
  EXPECT_FALSE(windows->requestPanel());
  EXPECT_EQ(bodies(rig.host->performed),
            (std::vector<std::string>{R"({"args":{"answer":"deny","id":"r1","revision":3},"id":"A1","type":"request.answer"})"}));

  windows->showRequest(s.waiting[1]);
  settle();
  ASSERT_NE(windows->requestPanel(), nullptr);
  QTest::keyClick(windows->requestPanel(), Qt::Key_Escape);
  settle();
  EXPECT_FALSE(windows->requestPanel());
  EXPECT_EQ(rig.host->performed.size(), 1u);
}

TEST_F(WindowManagerTest, AnAnswerMovesOnClosesWithoutADenialOrStaysWhenRefused) {
  const HostSnapshot s = both(asking(ProgramRequest::Kind::installApp, "r1", 3, std::nullopt),
                             asking(ProgramRequest::Kind::installApp, "r2", 1, std::nullopt));
  push(s);
  windows->showRequest(s.waiting[0]);
  settle();
  QQuickWindow* panel = windows->requestPanel();
  ASSERT_NE(panel, nullptr);

  // Refused: the panel stays on the question.
  QMetaObject::invokeMethod(panel, "answered", Q_ARG(QString, "allow"));
  settle();
  rig.host->answerRefused("stale", "That question changed.");
  settle();
  EXPECT_EQ(windows->shownItemID(), "w-r1");
  EXPECT_TRUE(panel->isVisible());

  // Answered: the same panel moves to the next question.
  QMetaObject::invokeMethod(panel, "answered", Q_ARG(QString, "allow"));
  settle();
  HostSnapshot left = asking(ProgramRequest::Kind::installApp, "r2", 1, std::nullopt);
  rig.host->answerDone(left);
  settle();
  EXPECT_EQ(windows->requestPanel(), panel);
  EXPECT_EQ(windows->shownItemID(), "w-r2");
  EXPECT_TRUE(panel->isVisible());

  // The last answer closes the panel and sends no denial.
  QMetaObject::invokeMethod(panel, "answered", Q_ARG(QString, "deny"));
  settle();
  rig.host->answerDone(HostSnapshot{});
  settle();
  EXPECT_FALSE(windows->requestPanel());
  EXPECT_EQ(rig.host->types(),
            (std::vector<std::string>{"request.answer", "request.answer", "request.answer"}));
}

TEST_F(WindowManagerTest, ARisingAttentionRaisesThePanelAndAnAnswerNotAllowedOpensNone) {
  push(asking(ProgramRequest::Kind::folderRead, "r1", 1, 1));
  ASSERT_NE(windows->requestPanel(), nullptr);
  EXPECT_TRUE(windows->requestPanel()->isVisible());
  windows->requestPanel()->close();
  settle();
  EXPECT_FALSE(windows->requestPanel());

  push(asking(ProgramRequest::Kind::folderRead, "r1", 1, 2));
  ASSERT_NE(windows->requestPanel(), nullptr);
  EXPECT_TRUE(windows->requestPanel()->isVisible());
  windows->requestPanel()->close();
  settle();
  push(asking(ProgramRequest::Kind::folderRead, "r1", 1, 2));
  EXPECT_FALSE(windows->requestPanel());
  EXPECT_TRUE(rig.host->performed.empty());

  HostSnapshot refused = asking(ProgramRequest::Kind::folderRead, "r1", 1, 3);
  refused.host.can["request.answer"] = false;
  push(refused);
  EXPECT_FALSE(windows->requestPanel());
  EXPECT_EQ(windows->prepareRequestPanel(refused.waiting[0]), nullptr);
}

TEST_F(WindowManagerTest, TheNoticeCardSitsTopRightForSixSecondsAndItsActionOpensTheTarget) {
  model::HostNotice key{.id = "n1", .kind = model::HostNotice::Kind::keyStopped};
  windows->showNoticeFallback(key);
  settle();
  QQuickWindow* first = windows->noticeCard();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(find(first, "title")->property("text").toString(), "Your sync key no longer works");
  EXPECT_EQ(find(first, "message")->property("text").toString(),
            "Syncing stopped. Your files are safe. Replace your sync key.");
  EXPECT_EQ(find(first, "footnote")->property("text").toString(), "Shown here because notifications are off for Fernwick.");
  EXPECT_EQ(find(first, "action")->property("text").toString(), "Replace key");
  EXPECT_EQ(first->x() + first->width(), 1280 - 18);
  EXPECT_EQ(first->y(), 24 + 12);
  EXPECT_TRUE(first->flags() & Qt::WindowDoesNotAcceptFocus);

  // A second card within six seconds replaces the first and keeps its own
  // six seconds.
  advance(4);
  model::HostNotice conflict{.id = "n2", .kind = model::HostNotice::Kind::conflict, .name = "index.html"};
  windows->showNoticeFallback(conflict);
  settle();
  QQuickWindow* second = windows->noticeCard();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(find(second, "title")->property("text").toString(), "index.html changed in both places");
  advance(4);
  EXPECT_EQ(windows->noticeCard(), second);
  EXPECT_TRUE(second->isVisible());
  advance(2.5);
  EXPECT_EQ(windows->noticeCard(), nullptr);

  windows->showNoticeFallback(key);
  settle();
  ASSERT_NE(windows->noticeCard(), nullptr);
  QMetaObject::invokeMethod(windows->noticeCard(), "triggered");
  settle();
  EXPECT_FALSE(windows->noticeCard() && windows->noticeCard()->isVisible());
  ASSERT_NE(windows->settingsWindow(), nullptr);
  EXPECT_TRUE(windows->settingsWindow()->isVisible());
  EXPECT_EQ(rig.model->route(), model::SettingsRoute::pane(model::SettingsPane::sync));

  // A sample notification's card has its fixed texts and no action.
  windows->showNotificationFallback(model::SampleNotification::addedToTeam);
  settle();
  QQuickWindow* sample = windows->noticeCard();
  ASSERT_NE(sample, nullptr);
  EXPECT_EQ(find(sample, "title")->property("text").toString(), "You were added to Marketing");
  EXPECT_EQ(find(sample, "footnote")->property("text").toString(),
            "Shown here because notifications are off for Fernwick Preview.");
  EXPECT_FALSE(find(sample, "action")->isVisible());
}

}  // namespace
}  // namespace fernwick::app::screens
