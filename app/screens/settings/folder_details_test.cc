// A folder row's details, the questions before a folder loses something and
// a folder's page, offscreen over a scripted host: what each shows for the
// folder's state, what its controls send, how the core's refusals become a
// second question; and PNGs of the details, the page (synced and missing)
// and the unsaved-edits question, light and dark.
#include <QImage>

#include "app/hostwire/host_action.h"
#include "app/screens/settings/settings_testing.h"

namespace fernwick::app::screens {
namespace {

using hostwire::HostOutcome;
using hostwire::HostRefusal;
using model::Folder;
using model::FolderOrigin;
using model::HostSnapshot;

Folder Projects(FolderOrigin origin = FolderOrigin::account("alice")) {
  model::Folder out;
  out.id = "f1";
  out.name = "Projects";
  out.path = "~/Projects";
  out.origin = std::move(origin);
  out.served = true;
  out.address = "projects.localhost:4180";
  out.documentCount = 1;
  out.onThisMac = true;
  out.lastSync = "Synced 2 minutes ago";
  out.historySummary = "12 changes this week";
  return out;
}
Folder Child(std::string id, std::string name) {
  model::Folder out;
  out.id = id;
  out.name = name;
  out.path = "~/Projects/" + name;
  out.origin = FolderOrigin::local();
  out.parentID = "f1";
  out.documentCount = 2;
  out.onThisMac = true;
  return out;
}

class FolderDetailsTest : public testing::SettingsRig {
 protected:
  ::testing::AssertionResult openPane(bool dark = false) {
    return open("Flickable {\n anchors.fill: parent\n contentHeight: pane.implicitHeight\n FoldersPane {\n  id: pane\n"
                "  objectName: \"pane\"\n  width: 570\n  model: window.appModel\n }\n}\n",
                600, 900, dark);
  }
  ::testing::AssertionResult openPage(bool dark = false) {
    return open("FolderPage {\n objectName: \"page\"\n x: 20\n y: 20\n width: 560\n model: window.appModel\n"
                " folderID: \"f1\"\n}\n",
                600, 760, dark);
  }
  QQuickItem* item(const std::string& name) { return find(QString::fromStdString(name)); }
  QQuickItem* in(const std::string& under, const std::string& name) {
    return testing::Find(item(under), QString::fromStdString(name));
  }
  bool shownIn(const std::string& under, const std::string& name) {
    layout();
    QQuickItem* i = in(under, name);
    for (QQuickItem* up = i; up; up = up->parentItem())
      if (!up->isVisible()) return false;
    return i != nullptr;
  }
  std::string prop(QQuickItem* i, const char* name) {
    return i ? i->property(name).toString().toStdString() : std::string("<none>");
  }
  std::string sub(const std::string& under, const std::string& row) { return prop(in(under, row), "subtitle"); }
  std::string title(const std::string& under, const std::string& row) { return prop(in(under, row), "title"); }
  // The shown item of that name inside the open question.
  QQuickItem* alertItem(const QString& name) const {
    for (QQuickItem* b : testing::FindAll(window->contentItem(), name))
      for (QQuickItem* up = b; up; up = up->parentItem())
        if (up->objectName() == QLatin1String("alertBox") && testing::Shown(b)) return b;
    return nullptr;
  }
  std::string alert(const char* property) const {
    for (QQuickItem* box : testing::FindAll(window->contentItem(), "alertBox"))
      if (testing::Shown(box)) return box->property(property).toString().toStdString();
    return "<no alert>";
  }
  std::vector<std::string> bodies() {
    std::vector<std::string> out;
    for (const appmodel::HostAction& a : rig.host->performed) out.push_back(*hostwire::body("R1", *hostwire::wire(a)));
    return out;
  }
  std::string note() { return rig.model->note().value_or(""); }
  void expand(const std::string& row) {
    click(in(row, "more"));
    layout();
  }
  void toggle(const std::string& under, const std::string& name) { click(in(under, name)); }
  void save(const QString& name, bool dark) {
    layout();
    EXPECT_TRUE(window->grabWindow().save(QStringLiteral(FW_SHOTS_DIR "/%1-%2.png").arg(name, dark ? "dark" : "light")));
  }
};

TEST_F(FolderDetailsTest, TheDetailsShowTheFolderState) {
  ASSERT_TRUE(openPane());
  HostSnapshot s;
  Folder f = Projects(FolderOrigin::local());
  f.missingOnDisk = f.becameViewer = true;
  s.folders = {f};
  push(s);
  const std::string row = "local-f1";
  expand(row);
  ASSERT_TRUE(shownIn(row, "folderDetails"));
  // Missing and a viewer: only the missing problem, with its red dot.
  EXPECT_EQ(title(row, "missingRow"), "~/Projects isn't there any more");
  EXPECT_EQ(sub(row, "missingRow"), "Syncing stopped. Nothing was deleted on Corvanta.");
  EXPECT_TRUE(shownIn(row, "missingDot"));
  EXPECT_FALSE(shownIn(row, "viewerRow"));
  EXPECT_TRUE(shownIn(row, "findIt"));
  // Served local: the offer to connect, routed to the Sync pane.
  EXPECT_EQ(sub(row, "syncRow"), "Connect your Corvanta account to sync folders.");
  click(in(row, "connectCorvanta"));
  EXPECT_EQ(rig.model->route(), model::SettingsRoute::pane(model::SettingsPane::sync));

  s.host.can["folder.relink"] = false;
  push(s);
  EXPECT_FALSE(shownIn(row, "findIt"));
  // The sample only says what it would do.
  s.isSample = true;
  push(s);
  click(in(row, "findIt"));
  EXPECT_EQ(note(), "Build 1: this would ask you where Projects went.");
  s.isSample = false;
  f.missingOnDisk = false;
  f.served = false;
  s.folders = {f};
  push(s);
  EXPECT_FALSE(shownIn(row, "missingRow"));
  EXPECT_EQ(title(row, "viewerRow"), "Ask a team owner to make you an editor.");
  EXPECT_FALSE(shownIn(row, "syncRow"));  // not served

  // A synced account folder: paused beats changes waiting, which beat the
  // last sync; its history is offered.
  s.sync.connected = true;
  s.sync.username = "alice";
  s.sync.paused = true;
  s.sync.offlineChanges = 3;
  Folder a = Projects();
  a.synced = true;
  s.folders = {a, Child("c1", "Drafts"), Child("c2", "Notes")};
  s.folders[2].can = model::FolderCan{.merge = false};
  push(s);
  const std::string arow = "account-f1";
  expand(arow);
  EXPECT_EQ(sub(arow, "syncRow"), "Syncing is paused for all folders");
  s.sync.paused = false;
  push(s);
  EXPECT_EQ(sub(arow, "syncRow"), "Offline, 3 changes waiting");
  s.sync.offlineChanges = 0;
  push(s);
  EXPECT_EQ(sub(arow, "syncRow"), "Synced 2 minutes ago");
  click(in(arow, "history"));
  EXPECT_EQ(rig.model->route(), model::SettingsRoute::folderHistory("f1"));
  // The children: no divider above the first; merge only where allowed.
  QQuickItem* first = in(arow, "child-c1");
  QQuickItem* second = in(arow, "child-c2");
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(testing::Find(first, "childDivider")->isVisible());
  EXPECT_TRUE(testing::Find(second, "childDivider")->isVisible());
  EXPECT_EQ(prop(testing::Find(first, "merge"), "text"), "Merge into Projects\u2026");
  EXPECT_EQ(testing::Find(second, "merge"), nullptr);
  s.host.can["folder.merge"] = false;
  push(s);
  EXPECT_EQ(testing::Find(in(arow, "child-c1"), "merge"), nullptr);
  EXPECT_TRUE(rig.host->performed.empty());
}

TEST_F(FolderDetailsTest, TakingSomethingAwayAsksFirst) {
  ASSERT_TRUE(openPane());
  HostSnapshot s;
  s.sync.connected = true;
  s.sync.username = "alice";
  Folder f = Projects(FolderOrigin::team("Team"));
  f.name = "Team";
  f.synced = true;
  f.shared = model::FolderShared{"ExampleShare", true};
  s.folders = {f};
  push(s);
  const std::string row = "account-f1";
  expand(row);

  // Sync off: the disconnect question; Cancel sends nothing.
  toggle(row, "syncSwitch");
  EXPECT_EQ(alert("title"), "Disconnect Team?");
  EXPECT_NE(alert("message").find("Changes no longer sync. AI editing keeps treating it as a team folder."),
            std::string::npos)
      << alert("message");
  EXPECT_TRUE(in(row, "syncSwitch")->property("checked").toBool());  // stays on until disconnected
  click(alertItem("alertCancel"));
  EXPECT_TRUE(rig.host->performed.empty());
  toggle(row, "syncSwitch");
  click(alertItem("alertAction"));
  ASSERT_EQ(bodies().size(), 1u);
  EXPECT_EQ(bodies()[0], R"({"args":{"id":"f1","on":false},"id":"R1","type":"folder.setSynced"})");
  // While the core works on it the switch shows the wish.
  EXPECT_FALSE(in(row, "syncSwitch")->property("checked").toBool());
  rig.host->answerDone(s);
  settle();
  EXPECT_TRUE(in(row, "syncSwitch")->property("checked").toBool());  // the core kept it synced

  // The shared switch: off asks, on sends at once.
  toggle(row, "sharedSwitch");
  EXPECT_EQ(alert("title"), "Stop asking before new code runs in this folder?");
  EXPECT_EQ(alert("message"),
            "~/Projects\n\nApps here will run code that arrives through ExampleShare without asking you first.");
  EXPECT_EQ(prop(alertItem("alertAction"), "text"), "Stop asking");
  click(alertItem("alertAction"));
  ASSERT_EQ(bodies().size(), 2u);
  EXPECT_EQ(bodies()[1], R"({"args":{"id":"f1","on":false},"id":"R1","type":"folder.setShared"})");
  s.folders[0].shared->on = false;
  rig.host->answerDone(s);
  push(s);
  toggle(row, "sharedSwitch");
  EXPECT_EQ(alert("title"), "<no alert>");
  ASSERT_EQ(bodies().size(), 3u);
  EXPECT_EQ(bodies()[2], R"({"args":{"id":"f1","on":true},"id":"R1","type":"folder.setShared"})");
  rig.host->answerDone(s);
  settle();
}

TEST_F(FolderDetailsTest, RemovingTurnsTheCoreRefusalsIntoASecondQuestion) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    rig.host->performed.clear();
    ASSERT_TRUE(openPane(dark));
    HostSnapshot s;
    s.folders = {Projects(FolderOrigin::local())};
    push(s);
    const std::string row = "local-f1";
    expand(row);
    save("folder-row-details", dark);

    click(in(row, "removeFolder"));
    EXPECT_EQ(alert("title"), "Remove Projects from Fernwick?");
    click(alertItem("alertAction"));
    ASSERT_EQ(bodies().size(), 1u);
    EXPECT_EQ(bodies()[0], R"({"args":{"confirmed":true,"id":"f1"},"id":"R1","type":"folder.stopTrusting"})");
    rig.host->answerRefused("confirm-sync-stop", "");
    settle();
    EXPECT_NE(alert("message").find("and the copy on Corvanta is not deleted."), std::string::npos) << alert("message");
    click(alertItem("alertAction"));
    ASSERT_EQ(bodies().size(), 2u);
    EXPECT_EQ(bodies()[1], bodies()[0]);
    rig.host->answer(HostOutcome{HostOutcome::refused{HostRefusal{.code = "unsaved-edits", .documents = {"a.html", "b.html"}}}});
    settle();
    EXPECT_EQ(alert("title"), "Unsaved edits in Projects");
    EXPECT_EQ(alert("message").rfind("Open HTML files with unsaved edits: a.html, b.html.", 0), 0u) << alert("message");
    EXPECT_EQ(prop(alertItem("alertAction"), "text"), "Discard edits and remove");
    save("folder-alert-unsaved", dark);
    click(alertItem("alertAction"));
    ASSERT_EQ(bodies().size(), 3u);
    EXPECT_EQ(bodies()[2], R"({"args":{"confirmed":true,"force":true,"id":"f1"},"id":"R1","type":"folder.stopTrusting"})");
    // Another code without text: neither a question nor a note.
    rig.host->answerRefused("busy", "");
    settle();
    EXPECT_EQ(alert("title"), "<no alert>");
    EXPECT_EQ(note(), "");
    close();
  }
}

TEST_F(FolderDetailsTest, ThePageShowsTheFolder) {
  ASSERT_TRUE(openPage());
  HostSnapshot s;
  s.sync.connected = true;
  Folder f = Projects();
  f.synced = true;
  s.folders = {f, Child("c1", "Drafts"), Child("c2", "Notes")};
  push(s);
  EXPECT_EQ(prop(item("pathLine"), "text"), "~/Projects \u00b7 1 HTML files");
  EXPECT_EQ(prop(item("childrenHead"), "title"), "2 trusted folders inside Projects keep their own address");
  EXPECT_EQ(title("page", "statusRow"), "@alice");
  EXPECT_EQ(prop(item("statusDot"), "kind"), "green");
  EXPECT_FALSE(shownIn("page", "missingCard"));
  EXPECT_FALSE(shownIn("page", "wasTeamRow"));
  click(item("historyChevron"));
  EXPECT_EQ(rig.model->route(), model::SettingsRoute::folderHistory("f1"));

  // Copy address: the note once the core answered.
  click(item("copyAddress"));
  ASSERT_EQ(bodies().size(), 1u);
  EXPECT_EQ(bodies()[0], R"({"args":{"id":"f1"},"id":"R1","type":"folder.copyAddress"})");
  EXPECT_EQ(note(), "");
  rig.host->answerDone(s);
  settle();
  EXPECT_EQ(note(), "Copied projects.localhost:4180 to the clipboard.");

  // An unsynced team folder: "Was <team>"; reconnect opens the connect
  // sheet while disconnected.
  Folder t = Projects(FolderOrigin::team("Crew"));
  s.folders = {t};
  s.sync.connected = false;
  push(s);
  EXPECT_FALSE(shownIn("page", "statusRow"));
  EXPECT_EQ(title("page", "wasTeamRow"), "Was Crew");
  click(item("reconnect"));
  ASSERT_TRUE(rig.model->sheet().has_value());
  EXPECT_EQ(*rig.model->sheet(), model::PreviewSheet::connect());
  EXPECT_EQ(bodies().size(), 1u);
  click(item("back"));
  EXPECT_EQ(rig.model->route(), model::SettingsRoute::pane(model::SettingsPane::folders));

  // Gone from the snapshot: an empty page.
  s.folders.clear();
  push(s);
  EXPECT_EQ(item("page")->implicitHeight(), 0);
}

TEST_F(FolderDetailsTest, PicturesOfThePage) {
  for (bool dark : {false, true}) {
    ASSERT_TRUE(openPage(dark));
    HostSnapshot s;
    s.sync.connected = true;
    Folder f = Projects();
    f.synced = true;
    f.shared = model::FolderShared{"ExampleShare", true};
    s.folders = {f, Child("c1", "Drafts")};
    push(s);
    save("folder-page", dark);
    s.folders[0].missingOnDisk = true;
    push(s);
    EXPECT_TRUE(shownIn("page", "missingCard"));
    save("folder-page-missing", dark);
    close();
  }
}

}  // namespace
}  // namespace fernwick::app::screens
