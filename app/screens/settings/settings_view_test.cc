// The settings window's content offscreen over a scripted host: its layout
// at the smallest width and a wider one, the sidebar and the route over
// snapshots of the core, the note banner, a pinned route, the sheet popup
// with Escape and the identity of its view, the waiting requests of a pane
// and the confirmation alert; and PNGs of the window light and dark in the
// build folder.
#include <QImage>
#include <QSignalSpy>

#include "app/model/raw_values.h"
#include "app/model/snapshot_testing.h"
#include "app/screens/settings/settings_testing.h"
#include "app/tessel/palette.h"

namespace fernwick::app::screens {
namespace {

using model::HostSnapshot;
using model::SettingsPane;
using model::SettingsRoute;
using model::WaitingItem;

class SettingsViewTest : public testing::SettingsRig {
 protected:
  ::testing::AssertionResult openView(int width, int height = 560, const std::string& pinned = "") {
    std::string body = "SettingsView {\n objectName: \"view\"\n anchors.fill: parent\n model: window.appModel\n";
    if (!pinned.empty()) body += " pinned: '" + pinned + "'\n";
    return open(body + "}\n", width, height);
  }
  QQuickItem* row(std::string_view pane) { return find(QString::fromStdString("row-" + std::string(pane))); }
  // The panes the sidebar lists, by title, in order from the top.
  std::vector<std::string> rowTitles() {
    layout();
    std::vector<std::pair<double, std::string>> found;
    for (SettingsPane p : model::AllCases<SettingsPane>())
      if (QQuickItem* r = row(model::RawValue(p)); r && testing::Shown(r))
        found.emplace_back(rect(r).y(), testing::Find(r, "title")->property("text").toString().toStdString());
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto& [y, t] : found) out.push_back(t);
    return out;
  }
  std::string active() { return find("sidebar")->property("active").toString().toStdString(); }
  std::string shownView() {
    const QVariantMap shown = find("view")->property("shown").toMap();
    return shown.value("view").toString().toStdString();
  }
};

TEST_F(SettingsViewTest, TheSidebarAndTheColumnSitWhereTheWindowsWidthPutsThem) {
  ASSERT_TRUE(openView(840));
  EXPECT_EQ(rect(find("sidebar")), QRectF(8, 8, 214, 560 - 16));
  EXPECT_EQ(rect(find("contentColumn")).x(), 246);
  EXPECT_EQ(rect(find("contentColumn")).width(), 570);
  EXPECT_EQ(rect(find("scroller")), QRectF(246, 52, 570, 560 - 52 - 24));
  EXPECT_EQ(rowTitles(), (std::vector<std::string>{"General", "Folders", "Apps", "Sync", "AI Editing", "Updates",
                                                   "Advanced"}));
  // Rows: 2 apart below a 32-high strip, 12 from the card's top.
  EXPECT_EQ(rect(row("general")).topLeft(), QPointF(8 + 9, 8 + 12 + 32 + 2));
  EXPECT_EQ(rect(row("general")).width(), 214 - 18);
  EXPECT_EQ(rect(row("folders")).y(), rect(row("general")).bottom() + 2);
  EXPECT_GE(find("view")->implicitHeight(), 490);

  window->resize(1000, 560);
  settle();
  const QRectF column = rect(find("contentColumn"));
  EXPECT_EQ(column.width(), 600);
  EXPECT_EQ(column.center().x(), 246 + (1000 - 246 - 24) / 2.0);
}

TEST_F(SettingsViewTest, TheBannerSitsOverTheBottomAndANewerNoteKeepsItsOwnSixSeconds) {
  ASSERT_TRUE(openView(840));
  QQuickItem* note = find("note");
  ASSERT_NE(note, nullptr);
  EXPECT_FALSE(note->isVisible());
  rig.model->say("Copied.");
  settle();
  ASSERT_TRUE(note->isVisible());
  EXPECT_EQ(note->property("text").toString(), "Copied.");
  const QRectF r = rect(note);
  EXPECT_EQ(r.x(), 246);
  EXPECT_EQ(r.right(), 840 - 24);
  EXPECT_EQ(r.bottom(), 560 - 6);

  advance(4);
  rig.model->say("Fernwick couldn't do that.");
  settle();
  advance(3);  // 7 s after the first, 3 after the second
  ASSERT_TRUE(note->isVisible());
  EXPECT_EQ(note->property("text").toString(), "Fernwick couldn't do that.");
  advance(3.1);
  EXPECT_FALSE(note->isVisible());
}

TEST_F(SettingsViewTest, RoutesAndRowsFollowTheCoresPermissionsAndCounts) {
  ASSERT_TRUE(openView(840));
  struct Case {
    const char* name;
    std::map<std::string, bool> can;
    bool sample;
    SettingsRoute route;
    std::vector<std::string> rows;
    std::string active, view;
  };
  const std::vector<std::string> all{"General", "Folders", "Apps", "Sync", "AI Editing", "Updates", "Advanced"};
  const std::vector<std::string> noApps{"General", "Folders", "Sync", "AI Editing", "Updates", "Advanced"};
  const std::vector<std::string> noSync{"General", "Folders", "Apps", "AI Editing", "Updates", "Advanced"};
  const std::vector<Case> cases{
      {"apps refused, its pane", {{"app.open", false}}, false, SettingsRoute::pane(SettingsPane::apps), noApps,
       "general", "GeneralPane"},
      {"apps refused, an app", {{"app.open", false}}, false, SettingsRoute::app("x"), noApps, "general",
       "GeneralPane"},
      {"connect refused alone", {{"sync.connect", false}}, false, SettingsRoute::pane(SettingsPane::sync), all, "sync",
       "SyncPane"},
      {"both refused", {{"sync.connect", false}, {"sync.disconnect", false}}, false,
       SettingsRoute::pane(SettingsPane::sync), noSync, "general", "GeneralPane"},
      {"sample", {{"app.open", false}, {"sync.connect", false}, {"sync.disconnect", false}}, true,
       SettingsRoute::pane(SettingsPane::sync), all, "sync", "SyncPane"},
      {"sample, an app it lacks", {{"app.open", false}}, true, SettingsRoute::app("x"), all, "apps", "AppsPane"},
      {"a folder that went", {}, false, SettingsRoute::folder("gone"), all, "folders", "FoldersPane"},
      {"its history", {}, false, SettingsRoute::folderHistory("gone"), all, "folders", "FoldersPane"},
  };
  for (const Case& c : cases) {
    HostSnapshot s;
    s.host.can = c.can;
    s.isSample = c.sample;
    push(s);
    rig.model->setRoute(c.route);
    settle();
    EXPECT_EQ(rowTitles(), c.rows) << c.name;
    EXPECT_EQ(active(), c.active) << c.name;
    EXPECT_EQ(shownView(), c.view) << c.name;
    QQuickItem* r = row(c.active);
    ASSERT_NE(r, nullptr) << c.name;
    EXPECT_TRUE(r->property("isActive").toBool()) << c.name;
  }

  // The core's count for a pane makes its badge; 0 makes none.
  HostSnapshot counted;
  counted.hostCounts = model::WaitCounts{.total = 3, .byPane = {{"folders", 3}}};
  push(counted);
  QQuickItem* badge = testing::Find(row("folders"), "badge");
  ASSERT_TRUE(testing::Shown(badge));
  EXPECT_EQ(badge->property("label").value<QObject*>()->property("text").toString(), "3");
  for (const char* other : {"general", "apps", "sync", "ai", "updates", "advanced"})
    EXPECT_FALSE(testing::Find(row(other), "badge")->isVisible()) << other;
  counted.hostCounts->byPane["folders"] = 0;
  push(counted);
  EXPECT_FALSE(testing::Find(row("folders"), "badge")->isVisible());

  // A row sets the route; the highlighted Folders row leads back from a page.
  HostSnapshot folders;
  folders.folders.push_back(model::testing::FolderOf("f1", "Notes"));
  push(folders);
  rig.model->setRoute(SettingsRoute::folder("f1"));
  settle();
  EXPECT_EQ(active(), "folders");
  EXPECT_EQ(shownView(), "FolderPage");
  click(row("folders"));
  EXPECT_EQ(rig.model->route(), SettingsRoute::pane(SettingsPane::folders));
  click(row("advanced"));
  EXPECT_EQ(rig.model->route(), SettingsRoute::pane(SettingsPane::advanced));
}

TEST_F(SettingsViewTest, APinnedRouteShowsNeitherTheSheetNorTheNote) {
  ASSERT_TRUE(openView(840, 560, R"({"pane":{"_0":"advanced"}})"));
  rig.model->setRoute(SettingsRoute::pane(SettingsPane::folders));
  rig.model->setSheet(model::PreviewSheet::changePort());
  rig.model->say("Copied.");
  settle();
  EXPECT_EQ(active(), "advanced");
  EXPECT_EQ(shownView(), "AdvancedPane");
  EXPECT_FALSE(find("note")->isVisible());
  EXPECT_FALSE(find("sheetPopup") && find("sheetPopup")->isVisible());
  EXPECT_EQ(testing::Find(window->contentItem(), "sheetView"), nullptr);
}

// The popup's view, wherever the overlay holds it.
QQuickItem* sheetView(QQuickWindow* w) { return testing::Find(w->contentItem(), "sheetView"); }

TEST_F(SettingsViewTest, TheSheetIsAModalPopupThatEscapeClosesAndANewIdRebuilds) {
  ASSERT_TRUE(openView(840));
  EXPECT_EQ(sheetView(window.get()), nullptr);
  rig.model->setSheet(model::PreviewSheet::changePort());
  settle();
  QQuickItem* first = sheetView(window.get());
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(testing::Shown(first));
  EXPECT_EQ(first->width(), 460);  // as wide as its dialog
  EXPECT_EQ(first->property("face").toMap().value("view").toString(), "ChangePortSheet");
  // The popup is centred over the window, on the scrim.
  EXPECT_EQ(rect(first).center().x(), 420);
  QQuickItem* scrim = testing::Find(window->contentItem(), "sheetScrim");
  ASSERT_TRUE(testing::Shown(scrim));
  EXPECT_EQ(scrim->property("color").value<QColor>(), tessel::paletteColor(false, "scrim"));

  // The same id keeps the view; another builds a new one.
  rig.model->setSheet(model::PreviewSheet::changePort());
  settle();
  EXPECT_EQ(sheetView(window.get()), first);
  rig.model->setSheet(model::PreviewSheet::trustFolder("A", "/h/a"));
  settle();
  QQuickItem* trustA = sheetView(window.get());
  ASSERT_NE(trustA, nullptr);
  EXPECT_NE(trustA, first);
  // A sheet whose view has not come is an empty router.
  EXPECT_FALSE(trustA->property("face").toMap().value("landed").toBool());
  QPointer<QQuickItem> watchA(trustA);
  rig.model->setSheet(model::PreviewSheet::trustFolder("B", "/h/b"));
  settle();
  EXPECT_TRUE(watchA.isNull());
  ASSERT_NE(sheetView(window.get()), nullptr);

  // Escape sets the sheet to none and sends nothing.
  key(Qt::Key_Escape);
  EXPECT_EQ(rig.model->sheet(), std::nullopt);
  EXPECT_EQ(sheetView(window.get()), nullptr);
  EXPECT_TRUE(rig.host->performed.empty());

  // Opened again: up again; the model closing it takes it down.
  rig.model->setSheet(model::PreviewSheet::changePort());
  settle();
  ASSERT_NE(sheetView(window.get()), nullptr);
  rig.model->setSheet(std::nullopt);
  settle();
  EXPECT_EQ(sheetView(window.get()), nullptr);
}

HostSnapshot waitingFor(std::vector<WaitingItem> items) {
  HostSnapshot s;
  s.waiting = std::move(items);
  return s;
}

TEST_F(SettingsViewTest, APanesWaitingRequestsAreListedAndAnswerOpensThem) {
  ASSERT_TRUE(openView(840));
  QSignalSpy answered(find("view"), SIGNAL(answer(QString)));
  using K = WaitingItem::Kind;
  push(waitingFor({
      {.id = "w1", .kind = K::programRequest, .title = "Focus Timer wants files", .hostPane = SettingsPane::apps},
      {.id = "w2", .kind = K::programRequest, .title = "Let plan.html read a folder?"},
      {.id = "w3", .kind = K::conflict, .title = "index.html changed twice", .hostPane = SettingsPane::folders},
      {.id = "w4", .kind = K::programRequest, .title = "Run\u200B export.py?"},
      {.id = "w5", .kind = K::folderMissing, .title = "Receipts is missing"},
  }));
  rig.model->setRoute(SettingsRoute::pane(SettingsPane::folders));
  settle();
  QQuickItem* group = find("waitingGroup");
  ASSERT_TRUE(testing::Shown(group));
  EXPECT_EQ(testing::Find(group, "waitingTitle")->property("text").toString(), "Waiting for you");
  EXPECT_EQ(testing::Find(group, "waiting-w1"), nullptr);
  EXPECT_EQ(testing::Find(group, "waiting-w3"), nullptr);
  EXPECT_EQ(testing::Find(group, "waiting-w5"), nullptr);
  QQuickItem* w2 = testing::Find(group, "waiting-w2");
  QQuickItem* w4 = testing::Find(group, "waiting-w4");
  ASSERT_NE(w2, nullptr);
  ASSERT_NE(w4, nullptr);
  EXPECT_LT(rect(w2).y(), rect(w4).y());
  EXPECT_EQ(w4->property("title").toString(), "Run export.py?");
  int dividers = 0;
  for (QQuickItem* d : testing::FindAll(group, "divider")) dividers += d->isVisible() ? 1 : 0;
  EXPECT_EQ(dividers, 1);
  QQuickItem* answer = testing::Find(group, "answer-w4");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->property("text").toString(), "Answer\u2026");
  click(answer);
  ASSERT_EQ(answered.count(), 1);
  EXPECT_EQ(answered.at(0).at(0).toString(), "w4");

  rig.model->setRoute(SettingsRoute::pane(SettingsPane::apps));
  settle();
  group = find("waitingGroup");
  ASSERT_TRUE(testing::Shown(group));
  EXPECT_NE(testing::Find(group, "waiting-w1"), nullptr);
  EXPECT_EQ(testing::Find(group, "waiting-w2"), nullptr);

  // Panes without a group, and a group with nothing to list, show no trace.
  rig.model->setRoute(SettingsRoute::pane(SettingsPane::sync));
  settle();
  EXPECT_FALSE(testing::Shown(find("waitingGroup")));
  rig.model->setRoute(SettingsRoute::pane(SettingsPane::folders));
  push(waitingFor({{.id = "w3", .kind = K::conflict, .title = "x", .hostPane = SettingsPane::folders}}));
  group = find("waitingGroup");
  EXPECT_FALSE(testing::Shown(group));
  EXPECT_EQ(group->implicitHeight(), 0);
}

TEST_F(SettingsViewTest, TheAlertCancelsOnEscapeAndConfirmsWithItsDangerButton) {
  ASSERT_TRUE(open("SettingsAlert { objectName: \"alert\"; title: \"Remove Notes?\"; message: \"Its files stay.\";"
                   " actionTitle: \"Remove\"; messageFormat: Text.PlainText }",
                   840, 560, /*dark=*/true));
  QObject* alert = nullptr;
  for (QObject* o : window->findChildren<QObject*>())
    if (o->objectName() == "alert") alert = o;
  ASSERT_NE(alert, nullptr);
  QSignalSpy cancelled(alert, SIGNAL(cancelled()));
  QSignalSpy confirmed(alert, SIGNAL(confirmed()));
  QMetaObject::invokeMethod(alert, "open");
  settle();
  ASSERT_TRUE(alert->property("visible").toBool());
  // Over the whole window on the scrim of the scheme shown.
  QQuickItem* scrim = testing::Find(window->contentItem(), "alertScrim");
  ASSERT_TRUE(testing::Shown(scrim));
  EXPECT_EQ(scrim->property("color").value<QColor>(), tessel::paletteColor(true, "scrim"));
  EXPECT_EQ(rect(scrim), QRectF(0, 0, 840, 560));
  QQuickItem* action = testing::Find(window->contentItem(), "alertAction");
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->property("kind").toString(), "danger");
  EXPECT_EQ(action->property("text").toString(), "Remove");
  key(Qt::Key_Escape);
  EXPECT_FALSE(alert->property("visible").toBool());
  EXPECT_EQ(cancelled.count(), 1);
  EXPECT_EQ(confirmed.count(), 0);

  QMetaObject::invokeMethod(alert, "open");
  settle();
  click(testing::Find(window->contentItem(), "alertAction"));
  EXPECT_FALSE(alert->property("visible").toBool());
  EXPECT_EQ(confirmed.count(), 1);
  EXPECT_EQ(cancelled.count(), 1);
}

}  // namespace
}  // namespace fernwick::app::screens
