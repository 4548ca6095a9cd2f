// The Folders pane offscreen over a scripted host: its groups and their
// order, each folder row's look, the blocked files and the read access,
// what its buttons send and copy; and PNGs of the pane light and dark.
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include <set>

#include "app/hostwire/host_action.h"
#include "app/screens/settings/settings_testing.h"

namespace fernwick::app::screens {
namespace {

using model::Folder;
using model::FolderOrigin;
using model::HostSnapshot;

Folder Local(std::string id, std::optional<std::string> parent = std::nullopt) {
  model::Folder out;
  out.id = id;
  out.name = id;
  out.path = "~/" + id;
  out.origin = FolderOrigin::local();
  out.parentID = std::move(parent);
  out.onThisMac = true;
  return out;
}
Folder Remote(std::string id, FolderOrigin origin, bool here) {
  model::Folder out;
  out.id = id;
  out.name = id;
  out.origin = std::move(origin);
  out.onThisMac = here;
  return out;
}

class FoldersPaneTest : public testing::SettingsRig {
 protected:
  // The pane in a scroller 900 tall; with scrolls, the scroller its
  // viewport, as the settings window has it.
  ::testing::AssertionResult openPane(bool dark = false, bool scrolls = false) {
    return open(std::string("Flickable {\n id: scroller\n objectName: \"scroller\"\n anchors.fill: parent\n"
                            " contentHeight: pane.implicitHeight\n FoldersPane {\n  id: pane\n") +
                    (scrolls ? "  viewport: scroller\n" : "") +
                    "  objectName: \"pane\"\n  width: 570\n  model: window.appModel\n"
                    "  actions: SettingsActions { objectName: \"actions\"; onOpenDashboard: objectName = \"opened\" }\n }\n}\n",
                600, 900, dark);
  }
  QQuickItem* item(const std::string& name) { return find(QString::fromStdString(name)); }
  std::string text(const std::string& name) {
    QQuickItem* i = item(name);
    return i ? i->property("text").toString().toStdString() : "<none: " + name + ">";
  }
  bool shown(const std::string& name) {
    layout();
    QQuickItem* i = item(name);
    for (QQuickItem* up = i; up; up = up->parentItem())
      if (!up->isVisible()) return false;
    return i != nullptr;
  }
  // The shown rows of a group ("local", "account"), top to bottom.
  std::vector<std::string> listed(const std::string& group) {
    layout();
    std::vector<std::pair<double, std::string>> found;
    std::vector<QQuickItem*> todo{window->contentItem()};
    const QString prefix = QString::fromStdString(group + "-");
    while (!todo.empty()) {
      QQuickItem* i = todo.back();
      todo.pop_back();
      if (i->objectName().startsWith(prefix) && i->isVisible())
        found.emplace_back(rect(i).y(), i->objectName().mid(prefix.size()).toStdString());
      for (QQuickItem* c : i->childItems()) todo.push_back(c);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto& [y, id] : found) out.push_back(id);
    return out;
  }
  // The text of a child of a row.
  std::string inRow(const std::string& row, const std::string& name, const char* property = "text") {
    QQuickItem* i = testing::Find(item(row), QString::fromStdString(name));
    return i ? i->property(property).toString().toStdString() : "<none>";
  }
  bool shownInRow(const std::string& row, const std::string& name) {
    QQuickItem* i = testing::Find(item(row), QString::fromStdString(name));
    for (QQuickItem* up = i; up; up = up->parentItem())
      if (!up->isVisible()) return false;
    return i != nullptr;
  }
  std::vector<std::string> bodies() {
    std::vector<std::string> out;
    for (const appmodel::HostAction& a : rig.host->performed) out.push_back(*hostwire::body("R1", *hostwire::wire(a)));
    return out;
  }
  // An item of a row's address menu.
  QObject* menuItem(const std::string& row, int index) {
    QObject* menu = item(row)->property("menu").value<QObject*>();
    QQuickItem* out = nullptr;
    if (menu) QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, out), Q_ARG(int, index));
    return out;
  }
  std::string note() { return rig.model->note().value_or(""); }
  void press(const std::string& row, const std::string& name) { click(testing::Find(item(row), QString::fromStdString(name))); }
};

TEST_F(FoldersPaneTest, TheGroupsListTheirFoldersInTreeAndAccountOrder) {
  ASSERT_TRUE(openPane());
  HostSnapshot s;
  s.folders = {Local("A"), Local("A1", "A"), Local("B"), Local("A1a", "A1"), Local("A2", "A"), Local("lost", "gone"),
               Remote("T", FolderOrigin::team("crew"), true)};
  s.folders.back().parentID = "A";
  push(s);
  EXPECT_EQ(text("localTitle"), "On this computer");
  EXPECT_EQ(listed("local"), (std::vector<std::string>{"A", "A1", "A1a", "A2", "T", "B"}));
  // No divider above the first row, one above each other.
  std::vector<QQuickItem*> dividers = testing::FindAll(item("pane"), "divider");
  EXPECT_EQ(std::count_if(dividers.begin(), dividers.end(), [](QQuickItem* d) { return d->isVisible(); }), 5);
  EXPECT_FALSE(shown("accountTitle"));  // sync off: no account group

  s.sync.connected = true;
  s.sync.username = "alice";
  const FolderOrigin me = FolderOrigin::account("alice"), crew = FolderOrigin::team("crew");
  s.folders = {Remote("P1", me, false), Remote("T1", crew, true), Remote("P2", me, true), Remote("T2", crew, false)};
  push(s);
  EXPECT_FALSE(shown("localTitle"));
  EXPECT_EQ(text("accountTitle"), "Corvanta \u00b7 @alice");
  EXPECT_EQ(listed("account"), (std::vector<std::string>{"P2", "T1", "P1", "T2"}));
  EXPECT_FALSE(shown("viewOnlyRow"));

  s.folders.clear();
  s.sync.viewOnlyTeams = 2;
  push(s);
  EXPECT_TRUE(shown("viewOnlyRow"));
  EXPECT_EQ(text("viewOnlyText"), "2 teams you can only view");
  EXPECT_EQ(text("openCorvanta"), "Open Corvanta \u2197");
  EXPECT_FALSE(shown("viewOnlyDivider"));
  s.folders = {Remote("P1", me, true)};
  push(s);
  EXPECT_TRUE(shown("viewOnlyDivider"));
}

TEST_F(FoldersPaneTest, ARowShowsItsTileMarksAddressBadgeAndButtons) {
  ASSERT_TRUE(openPane());
  HostSnapshot s;
  s.sync.connected = true;
  s.sync.username = "alice";
  Folder served = Local("proj");
  served.served = true;
  served.synced = true;
  served.address = "proj.x.localhost:1212";
  Folder inside = Local("inner", "proj");
  inside.status = "Watching";  // a local folder's status is not shown
  Folder mine = Remote("mine", FolderOrigin::account("alice"), true);
  mine.status = "Up to date";
  Folder crew = Remote("crew", FolderOrigin::team("crew"), true);
  Folder paused = Remote("paused", FolderOrigin::team("crew"), false);
  paused.syncState = "paused";
  paused.status = "Paused";
  Folder away = Remote("away", FolderOrigin::team("crew"), false);
  s.folders = {served, inside, mine, crew, paused, away};
  for (int i = 0; i < 3; ++i) {
    model::WaitingItem w;
    w.id = "w" + std::to_string(i);
    w.subjectID = "inner";
    s.waiting.push_back(w);
  }
  s.host.can["folder.reveal"] = false;
  push(s);

  struct Case {
    std::string row, tint;
    bool synced, elbow;
  };
  for (const Case& c : std::vector<Case>{{"local-proj", "teal", true, false},
                                         {"local-inner", "sky", false, true},
                                         {"account-mine", "cobalt", false, false},
                                         {"account-crew", "plum", false, false}}) {
    EXPECT_EQ(inRow(c.row, "tile", "tint"), c.tint) << c.row;
    EXPECT_EQ(shownInRow(c.row, "syncMark"), c.synced) << c.row;
    EXPECT_EQ(shownInRow(c.row, "elbow"), c.elbow) << c.row;
    EXPECT_FALSE(shownInRow(c.row, "reveal")) << c.row;  // "folder.reveal" false
  }
  EXPECT_EQ(inRow("local-inner", "elbow"), "\u2514");
  EXPECT_EQ(inRow("local-inner", "inside"), "Inside proj");
  EXPECT_FALSE(shownInRow("local-inner", "status"));
  EXPECT_TRUE(shownInRow("local-inner", "badge"));
  EXPECT_EQ(inRow("local-inner", "badge", "count"), "3");
  EXPECT_FALSE(shownInRow("local-proj", "badge"));
  EXPECT_EQ(inRow("account-mine", "status"), "Up to date");

  EXPECT_TRUE(shownInRow("local-proj", "address"));
  EXPECT_EQ(inRow("local-proj", "address"), "proj.x.localhost:1212");
  EXPECT_EQ(item("local-proj")->property("row").toMap().value("link").toString(), "http://proj.x.localhost:1212");
  EXPECT_EQ(menuItem("local-proj", 0)->property("text").toString(), "Open Link");
  EXPECT_EQ(menuItem("local-proj", 1)->property("text").toString(), "Copy Address");
  EXPECT_FALSE(shownInRow("local-inner", "address"));

  EXPECT_TRUE(shownInRow("account-paused", "plainRow"));
  EXPECT_EQ(inRow("account-paused", "cantSync"), "Can't sync here");
  EXPECT_EQ(testing::Find(item("account-paused"), "setUp"), nullptr);
  press("account-away", "setUp");
  ASSERT_TRUE(rig.model->sheet().has_value());
  EXPECT_EQ(*rig.model->sheet(), model::PreviewSheet::teamSetup("away"));

  // In sample mode "Open in File Manager" shows though the core forbids it.
  s.isSample = true;
  push(s);
  EXPECT_TRUE(shownInRow("local-proj", "reveal"));
  EXPECT_EQ(inRow("local-proj", "reveal"), "Open in File Manager");
}

TEST_F(FoldersPaneTest, ItsButtonsSendCopyAndSayWhatTheyShould) {
  ASSERT_TRUE(openPane());
  HostSnapshot s;
  Folder served = Local("srv");
  served.served = true;
  served.path = "~/Projects";
  served.fullPath = "/home/u/Projects";
  served.address = "srv.localhost:1212";
  Folder trusted = Local("tr");
  trusted.path = "";
  Folder empty = Local("none");
  empty.path = "";
  s.folders = {served, trusted, empty};
  s.host.appsAvailable = true;
  s.deniedDocuments = {"/h/u/a.html"};
  s.readAccess = {{.id = "ra1", .place = "~/Docs", .pages = {"/h/u/a.html", "b.html", "c.html"}},
                  {.id = "ra2", .place = "~/Other", .pages = {}}};
  push(s);

  press("local-srv", "openInDashboard");
  press("local-tr", "openInDashboard");
  EXPECT_EQ(bodies(), (std::vector<std::string>{R"({"args":{"route":"/roots/srv/files"},"id":"R1","type":"dashboard.open"})",
                                                R"({"args":{"route":"/trusted/tr/files"},"id":"R1","type":"dashboard.open"})"}));
  while (!rig.host->waiting.empty()) rig.host->answerDone(s);
  rig.host->performed.clear();

  QGuiApplication::clipboard()->setText("before");
  press("local-none", "copyPath");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
  EXPECT_EQ(note(), "");
  press("local-srv", "copyPath");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "/home/u/Projects");
  EXPECT_EQ(note(), "Copied ~/Projects to the clipboard.");
  EXPECT_TRUE(rig.host->performed.empty());

  // "Copy Address" says its note once the core has copied; a refusal, its own.
  rig.model->say("");
  QMetaObject::invokeMethod(menuItem("local-srv", 1), "triggered");
  settle();
  ASSERT_EQ(bodies(), (std::vector<std::string>{R"({"args":{"id":"srv"},"id":"R1","type":"folder.copyAddress"})"}));
  EXPECT_NE(note(), "Copied srv.localhost:1212 to the clipboard.");
  rig.host->answerDone(s);
  settle();
  EXPECT_EQ(note(), "Copied srv.localhost:1212 to the clipboard.");
  rig.host->performed.clear();
  QMetaObject::invokeMethod(menuItem("local-srv", 1), "triggered");
  settle();
  rig.host->answerRefused("copy-failed", "Fernwick could not reach the clipboard.");
  settle();
  EXPECT_EQ(note(), "Fernwick could not reach the clipboard.");
  rig.host->performed.clear();

  EXPECT_EQ(text("blockedTitle"), "Blocked HTML files");
  EXPECT_EQ(item("blocked-/h/u/a.html")->property("title").toString(), "a.html");
  EXPECT_EQ(item("blocked-/h/u/a.html")->property("subtitle").toString(), "/h/u/a.html");
  click(item("askAgain-/h/u/a.html"));
  EXPECT_EQ(bodies(), (std::vector<std::string>{
                          R"({"args":{"documentID":"/h/u/a.html","programID":"document-trust"},"id":"R1","type":"program.askAgain"})"}));
  rig.host->answerDone(s);
  rig.host->performed.clear();

  EXPECT_EQ(text("readAccessTitle"), "Read access");
  EXPECT_EQ(item("access-ra1")->property("subtitle").toString(), "Readable by a.html and 2 more");
  EXPECT_EQ(item("access-ra2")->property("subtitle").toString(), "No HTML files open right now");
  click(item("removeAccess-ra1"));
  EXPECT_EQ(bodies(), (std::vector<std::string>{R"({"args":{"id":"ra1"},"id":"R1","type":"readAccess.remove"})"}));
  rig.host->answerDone(s);

  s.host.can["readAccess.remove"] = false;
  s.host.appsAvailable = false;
  push(s);
  EXPECT_EQ(item("removeAccess-ra1"), nullptr);
  EXPECT_FALSE(shown("blockedTitle"));
  EXPECT_TRUE(shown("access-ra1"));
}

// A long list makes only the rows in its viewport's view; scrolled, those
// there; a new snapshot changes the rows drawn in place.
TEST_F(FoldersPaneTest, OnlyTheRowsInViewAreMadeAndTheyFollowTheSnapshot) {
  ASSERT_TRUE(openPane(false, true));
  HostSnapshot s;
  for (int i = 0; i < 300; ++i) s.folders.push_back(Local("f" + std::to_string(i)));
  push(s);
  const auto made = [&] {
    std::vector<std::string> ids = listed("local");
    return std::set<std::string>(ids.begin(), ids.end());
  };
  std::set<std::string> first = made();
  EXPECT_TRUE(first.count("f0") && first.count("f5")) << first.size();
  EXPECT_FALSE(first.count("f299"));
  EXPECT_LT(first.size(), 40u);

  QQuickItem* scroller = item("scroller");
  for (int i = 0; i < 20; ++i) {
    const double end = scroller->property("contentHeight").toDouble() - scroller->height();
    if (scroller->property("contentY").toDouble() == end) break;
    scroller->setProperty("contentY", end);
    layout();
  }
  const std::set<std::string> last = made();
  EXPECT_TRUE(last.count("f299"));
  EXPECT_FALSE(last.count("f0"));
  EXPECT_LT(last.size(), 40u);
  QQuickItem* row = item("local-f299");
  ASSERT_NE(row, nullptr);
  const QRectF at = row->mapRectToItem(scroller, QRectF(0, 0, row->width(), row->height()));
  EXPECT_GE(at.top(), 0);
  EXPECT_LE(at.bottom(), scroller->height() + 1);

  // The renamed row is the one drawn before, changed.
  s.folders[299].name = "Renamed";
  push(s);
  EXPECT_EQ(item("local-f299"), row);
  EXPECT_EQ(inRow("local-f299", "name"), "Renamed");
  scroller->setProperty("contentY", 0);
  layout();
  EXPECT_TRUE(made().count("f0"));
}

// The pane light and dark, for a person to look at.
TEST_F(FoldersPaneTest, PicturesLightAndDark) {
  for (bool dark : {false, true}) {
    ASSERT_TRUE(openPane(dark));
    HostSnapshot s;
    Folder served = Local("Projects");
    served.served = true;
    served.synced = true;
    served.address = "projects.localhost:1212";
    Folder site = Local("site", "Projects");
    site.served = true;
    site.address = "site.projects.localhost:1212";
    s.folders = {served, site, Local("Notes"), Remote("Shared", FolderOrigin::team("crew"), false)};
    model::WaitingItem w;
    w.id = "w1";
    w.subjectID = "site";
    s.waiting = {w};
    s.sync.connected = true;
    s.sync.username = "alice";
    s.sync.viewOnlyTeams = 1;
    s.localMoveOffer = true;
    s.host.appsAvailable = true;
    s.deniedDocuments = {"/home/u/Downloads/invoice.html"};
    s.readAccess = {{.id = "ra1", .place = "~/Docs", .pages = {"/home/u/a.html"}}};
    push(s);
    const QImage shot = window->grabWindow();
    EXPECT_TRUE(shot.save(QStringLiteral(FW_SHOTS_DIR "/folders-pane-%1.png").arg(dark ? "dark" : "light")));
    close();
  }
}

}  // namespace
}  // namespace fernwick::app::screens
