// The tray item offscreen: the menu's rows, titles and commands; what its
// submenus' entries open; the icon following what waits; the panel window,
// its placement and its content; the window it is where no tray is.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QtMath>
#include <QSystemTrayIcon>
#include <QTest>

#include <cstdlib>
#include <set>

#include "app/appmodel/update_coordinator.h"
#include "app/hostwire/host_action.h"
#include "app/screens/shell/import_plugins.h"
#include "app/screens/shell/shell_testing.h"
#include "app/screens/shell/status_item_controller.h"

namespace fernwick::app::screens {
namespace {

using model::HostSnapshot;
using model::WaitingItem;

class FakeUpdates : public appmodel::UpdateCoordinator {
 public:
  bool checking() const override { return checking_; }
  std::optional<std::string> prepared() const override { return prepared_; }
  std::optional<std::string> downloading() const override { return std::nullopt; }
  bool started() const override { return true; }
  std::optional<loop::Time> checkedAt() const override { return std::nullopt; }
  std::optional<loop::Time> failedAt() const override { return std::nullopt; }
  bool isTranslocatedOrReadOnly() const override { return false; }
  void setAutomatic(bool) override {}
  void checkNow() override { ++checks; }
  void restartToUpdate() override { ++restarts; }
  bool checking_ = false;
  std::optional<std::string> prepared_;
  int checks = 0, restarts = 0;
};

struct Entry {
  std::string title;
  bool enabled = false;
  QKeySequence shortcut;
};

class StatusItemTest : public testing::ShellRig {
 protected:
  void SetUp() override {
    ShellRig::SetUp();
    tray = std::make_unique<StatusItemController>(rig.model, *windows, true);
    tray->requestQuit = [this] { ++quits; };
  }
  void TearDown() override {
    tray.reset();
    ShellRig::TearDown();
  }
  std::vector<Entry> entries() {
    QMenu menu;
    tray->buildMenu(menu);
    std::vector<Entry> out;
    // Each row, then its submenu's.
    for (QAction* a : menu.actions()) {
      if (a->isSeparator()) continue;
      out.push_back({a->text().toStdString(), a->isEnabled(), a->shortcut()});
      if (QMenu* sub = a->menu())
        for (QAction* c : sub->actions()) out.push_back({c->text().toStdString(), c->isEnabled(), c->shortcut()});
    }
    return out;
  }
  // The submenu entry of that title (the first one).
  void choose(const std::string& title) {
    QMenu menu;
    tray->buildMenu(menu);
    for (QAction* a : menu.actions()) {
      QMenu* sub = a->menu();
      if (!sub) continue;
      for (QAction* c : sub->actions())
        if (c->text().toStdString() == title) return c->trigger(), settle();
    }
    ADD_FAILURE() << "no entry " << title;
  }

  std::unique_ptr<StatusItemController> tray;
  int quits = 0;
};

HostSnapshot version(std::string current) {
  HostSnapshot s;
  s.update.current = std::move(current);
  return s;
}

WaitingItem waiting(std::string id, WaitingItem::Kind kind, std::string title) {
  WaitingItem w;
  w.id = std::move(id);
  w.kind = kind;
  w.title = std::move(title);
  return w;
}

TEST_F(StatusItemTest, MenuRowsTitlesAndCommands) {
  struct Case {
    const char* name;
    HostSnapshot snapshot;
    bool updater = false;
    bool checking = false;
    std::optional<std::string> prepared;
    std::string firstTitle;
    bool firstEnabled = false;
    std::string pause;  // "" when there is no pause row
  };
  HostSnapshot paused = version("2.0.3");
  paused.sync.connected = true;
  paused.sync.paused = true;
  HostSnapshot syncing = paused;
  syncing.sync.paused = false;
  const Case cases[] = {
      {"no updater", version("2.0.3"), false, false, std::nullopt, "Fernwick 2.0.3", false, ""},
      {"a.b.0 shortened", version("2.1.0"), false, false, std::nullopt, "Fernwick 2.1", false, ""},
      {"ready", version("2.0.3"), true, false, "2.1.0", "Restart to update to 2.1", true, ""},
      {"checking", version("2.0.3"), true, true, std::nullopt, "Checking for updates…", false, ""},
      {"paused", paused, false, false, std::nullopt, "Fernwick 2.0.3", false, "Resume syncing"},
      {"syncing", syncing, false, false, std::nullopt, "Fernwick 2.0.3", false, "Pause syncing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto updates = std::make_shared<FakeUpdates>();
    updates->checking_ = c.checking;
    updates->prepared_ = c.prepared;
    rig.model->setUpdater(c.updater ? updates : nullptr);
    push(c.snapshot);
    const std::vector<Entry> e = entries();
    ASSERT_GE(e.size(), 3u);
    EXPECT_EQ(e.front().title, c.firstTitle);
    EXPECT_EQ(e.front().enabled, c.firstEnabled);
    EXPECT_EQ(e.back().title, "Quit Fernwick");
    EXPECT_TRUE(e.back().enabled);
    EXPECT_EQ(e.back().shortcut, QKeySequence(Qt::CTRL | Qt::Key_Q));
    auto find = [&](const std::string& title) {
      auto it = std::ranges::find_if(e, [&](const Entry& x) { return x.title == title; });
      return it == e.end() ? nullptr : &*it;
    };
    const Entry* noRecent = find("No recent HTML files");
    ASSERT_NE(noRecent, nullptr);
    EXPECT_FALSE(noRecent->enabled);
    const Entry* check = find("Check for updates…");
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->enabled, !c.checking);
    if (!c.pause.empty()) {
      const Entry* pause = find(c.pause);
      ASSERT_NE(pause, nullptr) << c.pause;
      EXPECT_TRUE(pause->enabled);
    }
    // The first row's command: only the restart runs anything.
    QMenu menu;
    tray->buildMenu(menu);
    menu.actions().front()->trigger();
    EXPECT_EQ(updates->restarts, c.prepared ? 1 : 0);
  }
  rig.model->setUpdater(nullptr);
}

TEST_F(StatusItemTest, MenuCommandsReachTheModelAndTheApp) {
  HostSnapshot s = version("2.0.3");
  s.sync.connected = true;
  push(s);
  QMenu menu;
  tray->buildMenu(menu);
  auto trigger = [&](const char* title) {
    for (QAction* a : menu.actions())
      if (a->text() == QString::fromUtf8(title)) return a->trigger(), settle();
    ADD_FAILURE() << "no entry " << title;
  };
  trigger("Pause syncing");
  ASSERT_EQ(rig.host->performed.size(), 1u);
  EXPECT_EQ(rig.host->performed[0], (appmodel::HostAction{appmodel::HostAction::setSyncPaused{true}}));
  trigger("Settings…");
  ASSERT_NE(windows->settingsWindow(), nullptr);
  EXPECT_EQ(rig.model->route(), model::SettingsRoute::pane(model::SettingsPane::general));
  trigger("Quit Fernwick");
  EXPECT_EQ(quits, 1);
}

TEST_F(StatusItemTest, SubmenuEntriesOpenTheirPlace) {
  HostSnapshot s;
  s.waiting = {waiting("w1", WaitingItem::Kind::serviceFailed, "Backup stopped"),
               waiting("w2", WaitingItem::Kind::syncKeyRefused, "Sync key refused"),
               waiting("w3", WaitingItem::Kind::conflict, "index.html changed twice"),
               waiting("w4", WaitingItem::Kind::programRequest, "plan.html wants a folder")};
  s.waiting[3].subjectID = "r1";
  model::ProgramRequest r;
  r.id = "r1";
  r.kind = model::ProgramRequest::Kind::folderRead;
  r.answers = {"deny", "allow"};
  s.requests.push_back(r);
  push(s);
  const std::pair<const char*, model::SettingsPane> panes[] = {
      {"Backup stopped", model::SettingsPane::advanced},
      {"Sync key refused", model::SettingsPane::sync},
      {"index.html changed twice", model::SettingsPane::folders},
  };
  for (const auto& [title, pane] : panes) {
    SCOPED_TRACE(title);
    choose(title);
    EXPECT_EQ(rig.model->route(), model::SettingsRoute::pane(pane));
  }
  EXPECT_EQ(windows->requestPanel(), nullptr);
  choose("plan.html wants a folder");
  ASSERT_NE(windows->requestPanel(), nullptr);
  EXPECT_EQ(windows->shownItemID(), "w4");
  EXPECT_TRUE(windows->requestPanel()->isVisible());
  EXPECT_TRUE(rig.host->performed.empty());
}

TEST_F(StatusItemTest, ASampleRecentFileIsSaidAndNotOpened) {
  HostSnapshot s;
  s.isSample = true;
  model::RecentDocument d;
  d.id = "d1";
  d.name = "notes.html";
  s.documents.push_back(d);
  push(s);
  choose("notes.html");
  EXPECT_EQ(rig.model->note(), std::string("Build 1: this would open notes.html in your browser."));
  EXPECT_TRUE(rig.host->performed.empty());
}

TEST_F(StatusItemTest, TheIconShowsWhatWaitsUntilAClickSeesIt) {
  EXPECT_EQ(tray->iconName(), "tray-icon");
  HostSnapshot s;
  s.waiting = {waiting("w1", WaitingItem::Kind::syncKeyRefused, "Sync key refused")};
  push(s);
  EXPECT_EQ(tray->iconName(), "tray-icon-alert");
  tray->clicked(QPoint(640, 30));
  settle();
  EXPECT_EQ(tray->iconName(), "tray-icon");
  ASSERT_NE(tray->panel(), nullptr);
  EXPECT_TRUE(tray->panel()->isVisible());
  // The menu about to show marks them seen too, and closes the panel.
  tray->clicked(QPoint(640, 30));
  settle();
  EXPECT_EQ(tray->panel(), nullptr);
}

// Our two icons render (not the fallback circle, which is one colour) and
// differ by the alert's dot; written on a light and a dark panel beside the
// test for people to look at.
TEST_F(StatusItemTest, TheTwoIconsAreOursAndReadOnLightAndDarkPanels) {
  ASSERT_NE(tray->item(), nullptr);
  const QImage plain = tray->item()->icon().pixmap(QSize(44, 44)).toImage();
  HostSnapshot s;
  s.waiting = {waiting("w1", WaitingItem::Kind::syncKeyRefused, "Sync key refused")};
  push(s);
  const QImage alert = tray->item()->icon().pixmap(QSize(44, 44)).toImage();
  ASSERT_EQ(plain.size(), QSize(44, 44));
  EXPECT_NE(plain, alert);
  std::set<QRgb> colours;
  for (int y = 0; y < plain.height(); ++y)
    for (int x = 0; x < plain.width(); ++x)
      if (qAlpha(plain.pixel(x, y)) == 255) colours.insert(plain.pixel(x, y));
  EXPECT_GE(colours.size(), 3u);  // the sheet, its outline, its lines
  QImage sheet(2 * 44 + 24, 2 * 44 + 24, QImage::Format_ARGB32);
  QPainter p(&sheet);
  p.fillRect(0, 0, sheet.width(), sheet.height() / 2, QColor(0xf0, 0xf0, 0xf0));
  p.fillRect(0, sheet.height() / 2, sheet.width(), sheet.height() / 2, QColor(0x20, 0x22, 0x25));
  for (int row = 0; row < 2; ++row) {
    p.drawImage(8, 8 + row * 56, plain);
    p.drawImage(60, 8 + row * 56, alert);
  }
  p.end();
  sheet.save(QCoreApplication::applicationDirPath() + QStringLiteral("/tray-icons.png"));
}

TEST(PanelOrigin, CentredOnThePointKeptInsideAndBelowOrAbove) {
  const QRect area(0, 0, 1280, 1024);
  const QSize panel(340, 400);
  struct Case {
    QPoint point;
    QPoint origin;
  } cases[] = {
      {{640, 20}, {470, 26}},     // centred, top 6 below the point
      {{1270, 20}, {932, 26}},    // right edge 8 inside: 932 + 340 = 1272
      {{5, 20}, {8, 26}},         // left edge 8 inside
      {{640, 1010}, {470, 604}},  // a panel at the bottom: its bottom 6 above
  };
  for (const Case& c : cases) EXPECT_EQ(PanelOrigin(c.point, panel, area), c.origin) << c.point.x();
  // Narrower than the panel and 16: the right rule wins.
  EXPECT_EQ(PanelOrigin({100, 20}, panel, QRect(0, 0, 300, 1024)).x(), 300 - 340 - 8);
}

// The window's shape: the four corners cut round at 12, the edges between
// them and the inside kept; a window too small for the corners keeps all.
TEST(PanelShape, TheCornersAreCutRoundAndTheEdgesKept) {
  const QRegion shape = PanelShape(QSize(340, 520));
  struct Case {
    QPoint point;
    bool in;
  } cases[] = {
      {{0, 0}, false},     {{8, 0}, false},     {{9, 0}, true},     {{0, 8}, false},  {{0, 11}, true},
      {{339, 0}, false},   {{330, 0}, true},    {{331, 0}, false},  {{0, 519}, false}, {{9, 519}, true},
      {{339, 519}, false}, {{339, 508}, true},  {{3, 3}, false},    {{4, 4}, true},   {{170, 0}, true},
      {{170, 519}, true},  {{0, 260}, true},    {{339, 260}, true}, {{340, 260}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(shape.contains(c.point), c.in) << c.point.x() << "," << c.point.y();
  EXPECT_EQ(PanelShape(QSize(20, 20)), QRegion(0, 0, 20, 20));
}

// Each opening shows a panel never shown before: the next one is made while
// the app is idle, follows the snapshot while hidden, and the one closed is
// dropped.
TEST_F(StatusItemTest, EachOpeningShowsAPanelMadeWhileIdleThatFollowsTheSnapshot) {
  settle();
  QPointer<QQuickWindow> next = tray->nextPanel();
  ASSERT_NE(next, nullptr);
  EXPECT_FALSE(next->isVisible());
  HostSnapshot s;
  s.waiting = {waiting("w1", WaitingItem::Kind::syncKeyRefused, "Sync key refused")};
  push(s);
  tray->openPanel(QPoint(640, 30));
  settle();
  QPointer<QQuickWindow> shown = tray->panel();
  EXPECT_EQ(shown, next);
  EXPECT_EQ(tray->nextPanel(), nullptr);
  ASSERT_NE(find(shown, "waiting.w1"), nullptr);
  EXPECT_EQ(find(shown, "waiting.w1")->property("text").toString(), "Sync key refused");

  tray->closePanel();
  settle();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(shown.isNull());
  next = tray->nextPanel();
  ASSERT_NE(next, nullptr);
  EXPECT_FALSE(next->isVisible());
  // What changes while it waits hidden is there when it shows.
  s.waiting = {waiting("w2", WaitingItem::Kind::conflict, "Conflict"),
               waiting("w3", WaitingItem::Kind::syncKeyRefused, "Sync key refused again")};
  push(s);
  tray->openPanel(QPoint(640, 30));
  settle();
  ASSERT_EQ(tray->panel(), next);
  EXPECT_EQ(find(next, "waiting.w1"), nullptr);
  ASSERT_NE(find(next, "waiting.w3"), nullptr);
  EXPECT_EQ(find(next, "waiting.w3")->property("text").toString(), "Sync key refused again");
  EXPECT_EQ(next->size(), QSize(340, qCeil(find(next, "content")->implicitHeight())));
}

// A snapshot with as many rows as before changes the rows' texts in place
// (the person's pointer over a row stays there); one with fewer or more
// rows makes them anew.
TEST_F(StatusItemTest, ANewSnapshotWithAsManyRowsUpdatesThemInPlace) {
  HostSnapshot s;
  s.waiting = {waiting("w1", WaitingItem::Kind::syncKeyRefused, "Sync key refused")};
  push(s);
  tray->openPanel(QPoint(640, 30));
  settle();
  QQuickWindow* w = tray->panel();
  ASSERT_NE(w, nullptr);
  QPointer<QQuickItem> row = find(w, "waiting.w1");
  ASSERT_NE(row, nullptr);
  s.waiting[0].title = "Sync key refused twice";
  push(s);
  ASSERT_EQ(find(w, "waiting.w1"), row.data());
  EXPECT_EQ(row->property("text").toString(), "Sync key refused twice");
  s.waiting.push_back(waiting("w2", WaitingItem::Kind::syncKeyRefused, "Another"));
  push(s);
  ASSERT_NE(find(w, "waiting.w1"), nullptr);
  EXPECT_EQ(find(w, "waiting.w1")->property("text").toString(), "Sync key refused twice");
  ASSERT_NE(find(w, "waiting.w2"), nullptr);
  s.waiting.erase(s.waiting.begin());
  push(s);
  ASSERT_NE(find(w, "waiting.w2"), nullptr);
  EXPECT_EQ(find(w, "waiting.w2")->property("text").toString(), "Another");
  EXPECT_EQ(find(w, "waiting.w1"), nullptr);
}

TEST_F(StatusItemTest, ThePanelShowsTheSnapshotActsAndGrowsDown) {
  HostSnapshot s;
  s.waiting = {waiting("w1", WaitingItem::Kind::syncKeyRefused, "Sync key refused")};
  push(s);
  tray->openPanel(QPoint(640, 30));
  settle();
  QQuickWindow* w = tray->panel();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(find(w, "noDocuments")->isVisible());
  ASSERT_NE(find(w, "waiting.w1"), nullptr);
  EXPECT_EQ(find(w, "waiting.w1")->property("text").toString(), "Sync key refused");
  const QPoint origin = w->position();
  const int height = w->height();
  // More to show: the same top and left, taller.
  for (int i = 0; i < 4; ++i) {
    model::RecentDocument d;
    d.id = "d" + std::to_string(i);
    d.name = "file" + std::to_string(i) + ".html";
    d.place = "~/Documents";
    s.documents.push_back(d);
  }
  push(s);
  EXPECT_EQ(w->position(), origin);
  EXPECT_GT(w->height(), height);
  EXPECT_FALSE(find(w, "noDocuments")->isVisible());
  // Review opens the item's settings pane and closes the panel.
  QMetaObject::invokeMethod(find(w, "answer.w1"), "clicked");
  settle();
  EXPECT_EQ(tray->panel(), nullptr);
  ASSERT_NE(windows->settingsWindow(), nullptr);
  EXPECT_EQ(rig.model->route(), model::SettingsRoute::pane(model::SettingsPane::sync));
}

TEST_F(StatusItemTest, ThePanelListsSixOfManyWaitingItems) {
  HostSnapshot s;
  for (int i = 0; i < 40; ++i)
    s.waiting.push_back(waiting("w" + std::to_string(i), WaitingItem::Kind::syncKeyRefused, "Sync key refused"));
  push(s);
  tray->openPanel(QPoint(640, 30));
  settle();
  QQuickWindow* w = tray->panel();
  ASSERT_NE(w, nullptr);
  EXPECT_NE(find(w, "waiting.w5"), nullptr);
  EXPECT_EQ(find(w, "waiting.w6"), nullptr);
  EXPECT_LT(w->height(), 700);
}

TEST_F(StatusItemTest, WithoutATrayThePanelIsAWindowOfItsOwn) {
  tray.reset();
  tray = std::make_unique<StatusItemController>(rig.model, *windows, false);
  EXPECT_EQ(tray->item(), nullptr);
  EXPECT_TRUE(tray->reopen());
  settle();
  QQuickWindow* w = tray->panel();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->title(), "Fernwick");
  EXPECT_FALSE(w->flags() & Qt::FramelessWindowHint);
  w->close();
  settle();
  EXPECT_EQ(tray->panel(), nullptr);
  EXPECT_TRUE(tray->reopen());
  settle();
  EXPECT_NE(tray->panel(), nullptr);
}

}  // namespace
}  // namespace fernwick::app::screens

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("QT_QUICK_BACKEND", "software", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
