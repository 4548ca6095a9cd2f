// The window manager over a scripted host: the settings window made once and
// fitted to its content, the reopen order, the welcome window's end, the
// dashboard's open while the core starts, the request panel's answers,
// close rule and raising, and the notice card.
#include <QTest>
#include <QGuiApplication>
#include <QWindow>

#include "app/appmodel/folder_chooser.h"
#include "app/model/raw_values.h"
#include "app/screens/shell/shell_testing.h"
#include "app/strings/texts.h"
#include "app/tessel/color_scheme.h"
#include "app/tessel/palette.h"
#include "app/screens/shell/in_app_windows.h"

#include <fmt/format.h>

namespace fernwick::app::screens {
namespace {

using model::HostSnapshot;
using model::ProgramRequest;
using model::WaitingItem;
using testing::AnswerBody;
using testing::Holding;
using testing::PostedBodies;
using testing::ShellRig;

using WindowManagerTest = ShellRig;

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

// A question of kind on a folder, with its answers.
ProgramRequest question(ProgramRequest::Kind kind, std::string id, std::vector<std::string> answers) {
  ProgramRequest out;
  out.id = std::move(id);
  out.kind = kind;
  out.document = "/h/u/Budget/budget.html";
  out.folder = "Receipts";
  out.path = "/h/u/Receipts";
  out.revision = 4;
  out.answers = std::move(answers);
  return out;
}

// A chooser whose program and folder picks answer with the next of picks.
struct PickingChooser : appmodel::FolderChooser {
  std::vector<std::optional<std::string>> picks;
  int asked = 0;
  std::optional<std::string> next() {
    ++asked;
    if (picks.empty()) return std::nullopt;
    auto p = picks.front();
    picks.erase(picks.begin());
    return p;
  }
  std::optional<std::string> first(const HostSnapshot&) override { return std::nullopt; }
  void choose(const std::optional<std::string>&, const HostSnapshot&, appmodel::PathDone done) override { done(next()); }
  void chooseToTrust(const std::optional<std::string>&, const HostSnapshot&, appmodel::PathDone done) override {
    done(std::nullopt);
  }
  void chooseFile(appmodel::PathDone done) override { done(std::nullopt); }
  void chooseProgram(appmodel::PathDone done) override { done(next()); }
};

TEST_F(WindowManagerTest, SettingsIsOneWindowThatFollowsTheRouteAndFitsItsContent) {
  windows->showSettings(model::SettingsPane::folders);
  settle();
  QQuickWindow* first = windows->settingsWindow();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(find(first, "sidebar")->property("active").toString(), "folders");

  windows->showSettings(model::SettingsRoute::app("a1"));
  settle();
  EXPECT_EQ(windows->settingsWindow(), first);
  EXPECT_EQ(rig.model->route(), model::SettingsRoute::app("a1"));
  EXPECT_EQ(find(first, "sidebar")->property("active").toString(), "apps");

  QQuickItem* content = find(first, "content");
  ASSERT_NE(content, nullptr);
  // The pane first, so that its own height is settled before the content's
  // fitting height is set by hand.
  windows->showSettings(model::SettingsPane::general);
  settle();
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
  windows->showSettings(model::SettingsPane::folders);
  settle();
  QQuickWindow* w = windows->settingsWindow();
  ASSERT_NE(w, nullptr);
  // Answer in the Folders pane's waiting requests.
  press(w, "answer-w-r1");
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

// In-app windows that only record what the window manager asks of them.
struct RecordedWindows : InAppWindows {
  std::vector<QWindow*> list;
  std::vector<std::string> opened;
  std::vector<int> ports;
  bool showsDashboard = false;
  void open(const http::URL& url, int port, bool present) override {
    opened.push_back(fmt::format("{} {} {}", url.String(), port, present));
  }
  std::vector<QWindow*> windows() const override { return list; }
  bool updateHostPort(int port) override {
    if (!ports.empty() && ports.back() == port) return false;
    ports.push_back(port);
    return showsDashboard;
  }
  void flushBeforeQuit(std::function<void(bool)> done) override { done(true); }
};

TEST_F(WindowManagerTest, ACorePageOpensInAnInAppWindowOnlyWhereTheDesktopHasNoBrowser) {
  RecordedWindows inApp;
  windows->setInAppWindows(&inApp);
  bool browser = false;
  int asked = 0;
  windows->hasBrowser = [&] {
    ++asked;
    return browser;
  };
  windows->openHostURL("http://notes.localhost:4545/a.html");
  windows->openHostURL("http://localhost:4545/");
  windows->openHostURL("not an address at all \x01");
  settle();
  EXPECT_EQ(inApp.opened, (std::vector<std::string>{"http://notes.localhost:4545/a.html 4545 true"}));
  EXPECT_EQ(opened, (std::vector<std::string>{"http://localhost:4545/"}));
  EXPECT_EQ(asked, 1);

  browser = true;
  windows->openHostURL("http://notes.localhost:4545/b.html");
  settle();
  EXPECT_EQ(inApp.opened.size(), 1u);
  EXPECT_EQ(opened.back(), "http://notes.localhost:4545/b.html");
  windows->setInAppWindows(nullptr);
}

TEST_F(WindowManagerTest, APortMoveReachesTheInAppWindowsAndADashboardAmongThemIsOpenedOnce) {
  RecordedWindows inApp;
  windows->setInAppWindows(&inApp);
  HostSnapshot s;
  s.host.can = {{"dashboard.open", true}};
  s.host.port = 4545;
  push(s);
  EXPECT_EQ(inApp.ports, (std::vector<int>{4545}));
  EXPECT_TRUE(rig.host->types().empty());
  inApp.showsDashboard = true;
  s.host.port = 4600;
  push(s);
  s.host.version = "again";
  push(s);
  EXPECT_EQ(inApp.ports, (std::vector<int>{4545, 4600}));
  EXPECT_EQ(rig.host->types(), (std::vector<std::string>{"dashboard.open"}));
  windows->setInAppWindows(nullptr);
}

TEST_F(WindowManagerTest, ReopenPrefersAVisibleInAppWindowThenSettingsThenAMinimisedOneThenWelcome) {
  QWindow hidden, shown, minimised;
  shown.resize(200, 200);
  minimised.resize(200, 200);
  RecordedWindows recorded;
  std::vector<QWindow*>& inApp = recorded.list;
  windows->setInAppWindows(&recorded);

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
  windows->setInAppWindows(nullptr);
}

TEST_F(WindowManagerTest, TheWelcomeAndSettingsWindowsTakeTheAppsKeys) {
  int quits = 0;
  windows->requestQuit = [&] { ++quits; };
  windows->showWelcome();
  settle();
  QQuickWindow* welcome = windows->welcomeWindow();
  ASSERT_NE(welcome, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowActive(welcome));
  QTest::keyClick(welcome, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(quits, 1);
  // The press alone: the shortcut acts on it and the welcome window goes,
  // so a release sent to it afterwards would reach a window deleted meanwhile.
  QTest::keyPress(welcome, Qt::Key_Comma, Qt::ControlModifier);
  settle();
  ASSERT_NE(windows->settingsWindow(), nullptr);
  EXPECT_TRUE(windows->settingsWindow()->isVisible());
  EXPECT_EQ(windows->welcomeWindow(), nullptr);
  QQuickWindow* settings = windows->settingsWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
  QTest::keyClick(settings, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(quits, 2);
  QTest::keyClick(settings, Qt::Key_W, Qt::ControlModifier);
  settle();
  EXPECT_FALSE(settings->isVisible());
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
  EXPECT_EQ(PostedBodies(rig.host->performed), (std::vector<std::string>{R"({"id":"A1","type":"dashboard.open"})"}));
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
  ASSERT_NE(ask(s), nullptr);
  windows.reset();
  settle();
  EXPECT_TRUE(rig.host->performed.empty());
}

TEST_F(WindowManagerTest, EscapeDeniesAnInstallAndLeavesAFolderReadWaiting) {
  const HostSnapshot s = both(asking(ProgramRequest::Kind::installApp, "r1", 3, std::nullopt),
                             asking(ProgramRequest::Kind::folderRead, "r2", 1, std::nullopt));
  QQuickWindow* panel = ask(s);
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(panel->isVisible());
  EXPECT_EQ(find(panel, "requestTitle")->property("text").toString(), "Install plan.html as an app?");
  EXPECT_NE(find(panel, "answer-deny"), nullptr);
  EXPECT_TRUE(panel->flags() & Qt::WindowStaysOnTopHint);
  QTest::keyClick(panel, Qt::Key_Escape);
  settle();
  EXPECT_FALSE(windows->requestPanel());
  EXPECT_EQ(PostedBodies(rig.host->performed),
            (std::vector<std::string>{AnswerBody(R"("answer":"deny","id":"r1","revision":3)")}));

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
  QQuickWindow* panel = ask(s);
  ASSERT_NE(panel, nullptr);

  // Refused: the panel stays on the question.
  QMetaObject::invokeMethod(panel, "answered", Q_ARG(QString, QString::fromStdString(*windows->shownItemID())),
                            Q_ARG(QString, "allow"), Q_ARG(QString, ""), Q_ARG(QString, ""));
  settle();
  rig.host->answerRefused("stale", "That question changed.");
  settle();
  EXPECT_EQ(windows->shownItemID(), "w-r1");
  EXPECT_TRUE(panel->isVisible());

  // Answered: the same panel moves to the next question.
  QMetaObject::invokeMethod(panel, "answered", Q_ARG(QString, QString::fromStdString(*windows->shownItemID())),
                            Q_ARG(QString, "allow"), Q_ARG(QString, ""), Q_ARG(QString, ""));
  settle();
  HostSnapshot left = asking(ProgramRequest::Kind::installApp, "r2", 1, std::nullopt);
  rig.host->answerDone(left);
  settle();
  EXPECT_EQ(windows->requestPanel(), panel);
  EXPECT_EQ(windows->shownItemID(), "w-r2");
  EXPECT_TRUE(panel->isVisible());

  // The last answer closes the panel and sends no denial.
  QMetaObject::invokeMethod(panel, "answered", Q_ARG(QString, "w-r2"), Q_ARG(QString, "deny"), Q_ARG(QString, ""),
                            Q_ARG(QString, ""));
  settle();
  rig.host->answerDone(HostSnapshot{});
  settle();
  EXPECT_FALSE(windows->requestPanel());
  EXPECT_EQ(rig.host->types(),
            (std::vector<std::string>{"request.answer", "request.answer", "request.answer"}));
}

TEST_F(WindowManagerTest, GrantButtonsWaitForArmingAndAnArmedAnswerIsPosted) {
  const HostSnapshot s =
      Holding({question(ProgramRequest::Kind::folderRead, "r1", {"deny", "allow-once", "trust-folder"})});
  QQuickWindow* panel = ask(s);
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(enabled(panel, "answer-deny"));
  EXPECT_FALSE(enabled(panel, "answer-allow-once"));
  press(panel, "answer-allow-once");  // refused by the gate: nothing
  settle();
  EXPECT_TRUE(rig.host->performed.empty());

  // A window taking the focus 0.5 s in starts the 0.7 s again.
  advance(0.5);
  EXPECT_FALSE(enabled(panel, "answer-trust-folder"));
  emit qApp->focusWindowChanged(panel);
  advance(0.6);
  EXPECT_FALSE(enabled(panel, "answer-allow-once"));
  EXPECT_FALSE(enabled(panel, "answer-trust-folder"));
  advance(0.1);
  EXPECT_TRUE(enabled(panel, "answer-allow-once"));
  EXPECT_TRUE(enabled(panel, "answer-trust-folder"));

  EXPECT_EQ(sentAfterPressing(panel, "answer-allow-once"),
            (std::vector<std::string>{AnswerBody(R"("answer":"allow-once","id":"r1","revision":4)")}));
  rig.host->answerDone(HostSnapshot{});
  settle();
  EXPECT_FALSE(windows->requestPanel());
  EXPECT_EQ(rig.host->performed.size(), 1u);
}

TEST_F(WindowManagerTest, ChooseAnotherSendsThePickedPathAndACancelNothing) {
  auto chooser = std::make_shared<PickingChooser>();
  chooser->picks = {std::nullopt, std::string("/h/u/t.sh")};
  rig.model->setFolderChooser(chooser);
  ProgramRequest risky = question(ProgramRequest::Kind::riskyFile, "r1", {"choose-file", "allow-anyway"});
  risky.path = "/h/u/Downloads/run.sh";
  risky.detail = "downloaded";
  const HostSnapshot s = Holding({risky});
  QQuickWindow* panel = ask(s);
  ASSERT_NE(panel, nullptr);
  EXPECT_FALSE(enabled(panel, "answer-choose-file"));
  EXPECT_EQ(find(panel, "answer-deny"), nullptr);  // this question has no refusal button
  advance(0.7);
  press(panel, "answer-choose-file");
  settle();
  EXPECT_EQ(chooser->asked, 1);
  EXPECT_TRUE(rig.host->performed.empty());
  EXPECT_EQ(sentAfterPressing(panel, "answer-choose-file"),
            (std::vector<std::string>{
                AnswerBody(R"("answer":"choose-file","id":"r1","path":"/h/u/t.sh","revision":4)")}));

  // The reason under the path, in the warning colour at 0.88.
  QQuickItem* extra = find(panel, "fileExtra");
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(extra->property("text").toString(), "It came from the internet.");
  const QColor warn = tessel::paletteColor(false, "warnFg");
  const QColor shown = extra->property("color").value<QColor>();
  EXPECT_EQ(shown.rgb() & 0xffffff, warn.rgb() & 0xffffff);
  EXPECT_NEAR(shown.alphaF(), 0.88, 0.01);
}

TEST_F(WindowManagerTest, AQuestionThatWentShowsTheEndedNoticeAndClosesWithoutSending) {
  const HostSnapshot s = Holding({question(ProgramRequest::Kind::appPower, "r1", {"deny", "allow"})});
  QQuickWindow* panel = ask(s);
  ASSERT_NE(panel, nullptr);
  push(HostSnapshot{});
  QQuickItem* ended = find(panel, "ended");
  ASSERT_NE(ended, nullptr);
  EXPECT_TRUE(ended->isVisible());
  EXPECT_EQ(ended->property("text").toString(), "This request ended");
  advance(1.4);
  EXPECT_TRUE(panel->isVisible());
  advance(0.1);
  EXPECT_FALSE(windows->requestPanel());
  EXPECT_TRUE(rig.host->performed.empty());

  // Closed while it is still asked, an app's question is denied.
  ASSERT_NE(ask(s), nullptr);
  windows->requestPanel()->close();
  settle();
  EXPECT_EQ(PostedBodies(rig.host->performed),
            (std::vector<std::string>{AnswerBody(R"("answer":"deny","id":"r1","revision":4)")}));
}

TEST_F(WindowManagerTest, TheCounterShowsThePlaceInTheQueueAndANarrowRowStacks) {
  const HostSnapshot s = Holding({question(ProgramRequest::Kind::folderRead, "r1", {"deny"}),
                                  question(ProgramRequest::Kind::folderRead, "r2", {"deny", "allow-once", "trust-folder"}),
                                  question(ProgramRequest::Kind::folderRead, "r3", {"deny"})});
  QQuickWindow* panel = ask(s, 1);
  ASSERT_NE(panel, nullptr);
  QQuickItem* counter = find(panel, "counter");
  ASSERT_NE(counter, nullptr);
  EXPECT_TRUE(counter->isVisible());
  EXPECT_EQ(counter->property("text").toString(), "2 of 3");

  auto top = [&](const char* name) { return find(panel, name)->mapToScene(QPointF(0, 0)); };
  auto right = [&](const char* name) {
    QQuickItem* b = find(panel, name);
    return b->mapToScene(QPointF(b->width(), 0)).x();
  };
  EXPECT_EQ(top("answer-deny").y(), top("answer-trust-folder").y());
  EXPECT_LT(top("answer-deny").x(), top("answer-allow-once").x());
  panel->resize(260, panel->height());
  settle();
  EXPECT_LT(top("answer-deny").y(), top("answer-allow-once").y());
  EXPECT_LT(top("answer-allow-once").y(), top("answer-trust-folder").y());
  EXPECT_EQ(right("answer-deny"), right("answer-trust-folder"));
  EXPECT_LE(right("answer-trust-folder"), 260 - 22);

  push(Holding({question(ProgramRequest::Kind::folderRead, "r2", {"deny"})}));
  EXPECT_FALSE(find(panel, "counter")->isVisible());
}

TEST_F(WindowManagerTest, APanelTallerThanTheAreaKeepsItsTopInsideAndScrolls) {
  windows->availableArea = [] { return QRect(0, 24, 1280, 120); };
  const HostSnapshot s = Holding({question(ProgramRequest::Kind::folderRead, "r1", {"deny", "allow-once"})});
  QQuickWindow* panel = ask(s);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->geometry(), QRect((1280 - 460) / 2, 24, 460, 120));
  QQuickItem* body = find(panel, "body");
  ASSERT_NE(body, nullptr);
  QQuickItem* scroller = body->parentItem()->parentItem();  // the flickable's content item, then the flickable
  ASSERT_NE(scroller, nullptr);
  EXPECT_TRUE(scroller->property("interactive").toBool());
  EXPECT_GT(scroller->property("contentHeight").toReal(), scroller->height());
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
