// The page of one installed app and the background services' entries in
// the Apps pane, offscreen over a scripted host: the sections over fixture
// apps (code state, clipboard reads, follow, claim, kept, Ask AI, sharing,
// full access, allowed, Never and revoke all, activity), the page's two
// questions, the services' rows, menus and callers, and light and dark
// PNGs of the page and of the services written beside the test.
#include <QImage>

#include <cstdlib>

#include "app/appmodel/app_model.h"
#include "app/hostwire/host_action.h"
#include "app/model/settings_route.h"
#include "app/model/snapshot_testing.h"
#include "app/sample/sample_data.h"
#include "app/screens/apps/app_page_fixtures.h"
#include "app/screens/settings/settings_testing.h"
#include "lib/json/writer.h"

namespace fernwick::app::screens {
namespace {

using V = std::vector<std::string>;

model::InstalledApp Mine(std::string id, std::string name) {
  model::InstalledApp out;
  out.id = id;
  out.name = std::move(name);
  out.path = "/home/u/Apps/" + id + ".html";
  out.origin = "mine";
  return out;
}

model::InstalledApp Service(std::string id, std::string status) {
  model::InstalledApp a = Mine(std::move(id), "Exporter");
  a.windowless = true;
  a.serviceStatus = std::move(status);
  return a;
}

// The core's time of 02:<minute> on the rig's day.
std::string At(int minute) {
  return "2024-01-02T02:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute) + ":00Z";
}

model::AppActivity Entry(std::string kind, int minute) {
  model::AppActivity a = model::testing::ActivityOf(At(minute), std::move(kind));
  a.power = "notifications";
  return a;
}

model::AppActivity Command(int minute) {
  model::AppActivity a = model::testing::ActivityOf(At(minute), "command");
  a.run = "r";
  a.phase = "start";
  a.argv = V{"npm", "test"};
  return a;
}

class AppPageTest : public testing::SettingsRig {
 protected:
  void SetUp() override {
    ::setenv("HOME", "/home/u", 1);
    ::setenv("TZ", "UTC", 1);
  }
  // The page of the app of that id over s.
  void page(const model::HostSnapshot& s, const std::string& id, bool dark = false, int height = 1500) {
    show(s, json::Write(model::SettingsRoute::app(id).ToJSON()).value_or(""), dark, height);
  }
  // The Apps pane over s.
  void pane(const model::HostSnapshot& s, bool dark = false, int height = 1800) {
    show(s, R"({"pane":{"_0":"apps"}})", dark, height);
  }
  void show(const model::HostSnapshot& s, const std::string& route, bool dark, int height) {
    close();
    rig.host->push(s);
    rig.drain();
    std::string quoted;
    for (char c : route) quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
    ASSERT_TRUE(open("SettingsView { objectName: \"view\"; anchors.fill: parent; model: window.appModel; "
                     "pinned: \"" + quoted + "\" }",
                     840, height, dark));
  }
  QQuickItem* item(const QString& name) const { return find(name); }
  QQuickItem* in(QQuickItem* under, const QString& name) const { return testing::Find(under, name); }
  bool shown(QQuickItem* i) const { return testing::Shown(i); }
  QString title(QQuickItem* row) const { return row ? row->property("title").toString() : QStringLiteral("<none>"); }
  // The titles of the shown rows under item, top to bottom.
  V rowTitles(QQuickItem* under) const {
    std::vector<std::pair<double, std::string>> at;
    std::vector<QQuickItem*> todo{under};
    while (!todo.empty()) {
      QQuickItem* i = todo.back();
      todo.pop_back();
      if (i->property("title").isValid() && i->property("pills").isValid() && testing::Shown(i))
        at.push_back({rect(i).y(), i->property("title").toString().toStdString()});
      for (QQuickItem* c : i->childItems()) todo.push_back(c);
    }
    std::sort(at.begin(), at.end());
    V out;
    for (auto& [y, t] : at) out.push_back(t);
    return out;
  }
  // The shown texts of the note rows under item whose name starts so.
  V notes(QQuickItem* under, const QString& prefix) const {
    std::vector<std::pair<double, std::string>> at;
    std::vector<QQuickItem*> todo{under};
    while (!todo.empty()) {
      QQuickItem* i = todo.back();
      todo.pop_back();
      if (i->objectName().startsWith(prefix) && testing::Shown(i))
        at.push_back({rect(i).y(), i->property("text").toString().toStdString()});
      for (QQuickItem* c : i->childItems()) todo.push_back(c);
    }
    std::sort(at.begin(), at.end());
    V out;
    for (auto& [y, t] : at) out.push_back(t);
    return out;
  }
  V bodies() const {
    V out;
    for (const appmodel::HostAction& a : rig.host->performed) out.push_back(*hostwire::body("A1", *hostwire::wire(a)));
    return out;
  }
  QQuickItem* alertItem(const QString& name) const {
    for (QQuickItem* b : testing::FindAll(window->contentItem(), name))
      for (QQuickItem* up = b; up; up = up->parentItem())
        if (up->objectName() == QLatin1String("alertBox") && testing::Shown(b)) return b;
    return nullptr;
  }
  QString alertProperty(const char* name) const {
    for (QQuickItem* box : testing::FindAll(window->contentItem(), "alertBox"))
      if (testing::Shown(box)) return box->property(name).toString();
    return QStringLiteral("<no alert>");
  }
  // Opens the menu under the service's entry and picks key.
  void pick(const std::string& id, const QString& key) {
    click(in(item(QString::fromStdString("service-" + id)), "serviceMenu"));
    QQuickItem* entry = nullptr;
    for (QQuickItem* e : testing::FindAll(window->contentItem(), "menuItem." + key))
      if (testing::Shown(e)) entry = e;
    ASSERT_NE(entry, nullptr) << key.toStdString();
    click(entry);
  }
  V menuKeys() const {
    std::vector<std::pair<double, std::string>> at;
    std::vector<QQuickItem*> todo{window->contentItem()};
    while (!todo.empty()) {
      QQuickItem* i = todo.back();
      todo.pop_back();
      if (i->objectName().startsWith("menuItem.") && testing::Shown(i))
        at.push_back({rect(i).y(), i->objectName().mid(9).toStdString()});
      for (QQuickItem* c : i->childItems()) todo.push_back(c);
    }
    std::sort(at.begin(), at.end());
    V out;
    for (auto& [y, k] : at) out.push_back(k);
    return out;
  }
  void shoot(const std::string& name) {
    const QImage image = window->grabWindow();
    ASSERT_FALSE(image.isNull());
    ASSERT_TRUE(image.save(QString::fromStdString(std::string(FW_SHOTS_DIR) + "/" + name + ".png")));
  }
};

model::HostSnapshot One(model::InstalledApp a) {
  model::HostSnapshot s;
  s.host.port = 4545;
  s.installedApps = {std::move(a)};
  return s;
}

TEST_F(AppPageTest, TheSectionsShowWhatTheAppHolds) {
  struct Case {
    const char* what;
    std::function<void(model::InstalledApp&)> change;
    V rows;  // the card's row titles, top to bottom
  };
  const std::string askAI = "Ask AI", revokeRow = "Remove every permission this app holds";
  const std::vector<Case> cases = {
      {"nothing", [](model::InstalledApp&) {}, {askAI, revokeRow}},
      {"never ai only", [](model::InstalledApp& a) { a.never = {"ai"}; }, {askAI, revokeRow}},
      {"shortcuts and a small power",
       [](model::InstalledApp& a) {
         a.allowed = std::vector<model::AllowedPower>{{.power = "shortcuts", .scope = "Ctrl+Shift+K"},
                                                      {.power = "foo"},
                                                      {.power = "shortcuts"},
                                                      {.power = "shortcuts", .scope = "Ctrl+Alt+P"},
                                                      {.power = "clipboard-read"}};
       },
       {askAI, "Foo \u00b7 Allowed", "Reading the clipboard \u00b7 Allowed",
        "Global shortcut Ctrl+Shift+K, Ctrl+Alt+P \u00b7 Allowed", revokeRow}},
      {"full access typed",
       [](model::InstalledApp& a) {
         a.fullAccess = "granted";
         a.fullAccessTyped = true;
       },
       {askAI, "Full access \u00b7 Allowed (typed R HRINYKUJCK)", revokeRow}},
      {"empty full access", [](model::InstalledApp& a) { a.fullAccess = ""; }, {askAI, revokeRow}},
      {"own app's ai", [](model::InstalledApp& a) { a.allowed = std::vector<model::AllowedPower>{{.power = "ai"}}; },
       {askAI, revokeRow}},
      {"elsewhere's ai",
       [](model::InstalledApp& a) {
         a.origin = "unknown";
         a.allowed = std::vector<model::AllowedPower>{{.power = "ai"}};
       },
       {askAI, "Ask AI \u00b7 Allowed", revokeRow}},
      {"pending code and reads",
       [](model::InstalledApp& a) {
         a.codeState = "pending";
         a.clipboardReads = 7;
       },
       {"Code", "Clipboard reads", askAI, revokeRow}},
      {"never notifications", [](model::InstalledApp& a) { a.never = {"notifications", "ai"}; },
       {askAI, "You chose Never for notifications", revokeRow}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    model::InstalledApp a = Mine("notes", "Notes");
    c.change(a);
    page(One(a), "notes");
    QQuickItem* card = item("appCard");
    ASSERT_NE(card, nullptr);
    V rows = rowTitles(card);
    // The kept header and the activity lines are no rows.
    EXPECT_EQ(rows, c.rows);
    const bool aiOff = std::find(a.never.begin(), a.never.end(), "ai") != a.never.end();
    EXPECT_EQ(item("askAISwitch")->property("checked").toBool(), !aiOff);
  }
}

TEST_F(AppPageTest, TheRowsSendTheirActions) {
  model::InstalledApp a = Mine("notes", "Notes");
  a.codeState = "pending";
  a.follows = true;
  a.kept = {{.root = "r1", .name = "Notes", .path = "/home/u/Notes", .kind = "directory"},
            {.root = "r2", .name = "plan.txt", .path = "/home/u/plan.txt", .kind = "file"},
            {.root = "r3", .name = "odd", .path = "/tmp/odd", .kind = ""}};
  a.fullAccess = "granted";
  a.allowed = std::vector<model::AllowedPower>{{.power = "notifications"},
                                               {.power = "shortcuts", .scope = "Ctrl+Shift+K"}};
  a.never = {"clipboard-read"};
  page(One(a), "notes");
  EXPECT_TRUE(shown(item("codeStatePill")));
  EXPECT_EQ(item("codeStatePill")->property("text").toString(), "Waiting for approval");
  EXPECT_EQ(item("codeStateRow")->property("subtitle").toString(),
            "Full access and kept folders wait until you review the updated code.");
  EXPECT_EQ(in(item("kept-r1"), "keptIcon")->property("name").toString(), "folder");
  EXPECT_EQ(in(item("kept-r2"), "keptIcon")->property("name").toString(), "doc");
  EXPECT_EQ(in(item("kept-r3"), "keptIcon")->property("name").toString(), "folder");
  EXPECT_EQ(item("kept-r1")->property("subtitle").toString(), "~/Notes");
  EXPECT_FALSE(shown(item("keptEmpty")));
  EXPECT_FALSE(shown(item("claimRow")));

  click(in(item("kept-r2"), "removeKept"));
  click(in(item("followRow"), "unfollow"));
  click(in(item("allowed-shortcuts"), "revoke"));
  click(in(item("allowed-notifications"), "revoke"));
  click(in(item("fullAccessRow"), "revokeFullAccess"));
  click(in(item("never-clipboard-read"), "allowAsking"));
  click(item("askAISwitch"));
  click(item("clearActivity"));
  EXPECT_EQ(bodies(), (V{R"({"args":{"id":"notes","root":"r2"},"id":"A1","type":"app.removeFolder"})",
                         R"({"args":{"id":"notes"},"id":"A1","type":"app.unfollow"})",
                         R"({"args":{"id":"notes","key":"shortcuts"},"id":"A1","type":"app.revokePower"})",
                         R"({"args":{"id":"notes","key":"notifications"},"id":"A1","type":"app.revokePower"})",
                         R"({"args":{"id":"notes","key":"full-access"},"id":"A1","type":"app.revokePower"})",
                         R"({"args":{"id":"notes","power":"clipboard-read"},"id":"A1","type":"app.allowAsking"})",
                         R"({"args":{"id":"notes","on":false},"id":"A1","type":"app.setAskAI"})",
                         R"({"args":{"id":"notes"},"id":"A1","type":"app.clearActivity"})"}));
  // The switch shows the snapshot, not the press.
  EXPECT_TRUE(item("askAISwitch")->property("checked").toBool());

  // Revoke All asks first, with the app's copy; confirming sends once.
  rig.host->performed.clear();
  click(in(item("revokeAllRow"), "revokeAll"));
  EXPECT_EQ(alertProperty("title"), "Revoke all permissions for Notes?");
  EXPECT_TRUE(rig.host->performed.empty());
  click(alertItem("alertAction"));
  EXPECT_EQ(bodies(), V{R"({"args":{"id":"notes"},"id":"A1","type":"app.revokeAll"})"});
  EXPECT_EQ(alertItem("alertAction"), nullptr);
}

TEST_F(AppPageTest, KeptFollowAndClaimComeAndGoWithTheApp) {
  struct Case {
    const char* what;
    std::function<void(model::HostSnapshot&)> change;
    bool claim;
  };
  const std::vector<Case> cases = {
      {"claimable from elsewhere", [](model::HostSnapshot&) {}, true},
      {"owner yours", [](model::HostSnapshot& s) { s.installedApps[0].owner = "yours"; }, false},
      {"missing file", [](model::HostSnapshot& s) { s.installedApps[0].missing = true; }, false},
      {"map refuses", [](model::HostSnapshot& s) { s.host.can["app.claimFile"] = false; }, false},
      {"not claimable", [](model::HostSnapshot& s) { s.installedApps[0].claimable = false; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    model::InstalledApp a = Mine("notes", "Notes");
    a.owner = "elsewhere";
    a.claimable = true;
    model::HostSnapshot s = One(a);
    c.change(s);
    page(s, "notes");
    EXPECT_EQ(shown(item("claimRow")), c.claim);
    EXPECT_FALSE(shown(item("followRow")));
    EXPECT_TRUE(shown(item("keptEmpty")));
    EXPECT_EQ(item("keptEmpty")->property("text").toString(), "No folders or files kept for next time.");
    if (c.claim) {
      click(in(item("claimRow"), "claim"));
      EXPECT_EQ(bodies().back(), R"({"args":{"id":"notes"},"id":"A1","type":"app.claimFile"})");
    }
  }
}

TEST_F(AppPageTest, TheSharedSwitchAsksBeforeItGoesOffAndShowsWhatWaits) {
  model::InstalledApp a = Mine("notes", "Notes");
  a.shared = model::FolderShared{.service = "Dropbox", .on = true};
  model::HostSnapshot s = One(a);
  page(s, "notes");
  QQuickItem* sw = item("sharedSwitch");
  ASSERT_NE(sw, nullptr);
  EXPECT_TRUE(sw->property("checked").toBool());
  EXPECT_TRUE(sw->property("enabled").toBool());

  // Off asks; Cancel comes first and sends nothing.
  click(sw);
  EXPECT_EQ(alertProperty("title"), "Stop asking before new code runs in this folder?");
  EXPECT_TRUE(alertProperty("message").startsWith("/home/u/Apps"));
  QQuickItem* cancel = alertItem("alertCancel");
  QQuickItem* confirm = alertItem("alertAction");
  ASSERT_NE(cancel, nullptr);
  ASSERT_NE(confirm, nullptr);
  EXPECT_LT(rect(cancel).x(), rect(confirm).x());
  EXPECT_EQ(confirm->property("text").toString(), "Stop asking");
  click(cancel);
  EXPECT_TRUE(rig.host->performed.empty());
  EXPECT_TRUE(sw->property("checked").toBool());

  // Confirmed, it sends off, and the switch shows off while that waits.
  click(sw);
  click(alertItem("alertAction"));
  EXPECT_EQ(bodies(), V{R"({"args":{"id":"notes","on":false},"id":"A1","type":"app.setShared"})"});
  EXPECT_TRUE(rig.model->pendingAppShared("notes").has_value());
  EXPECT_FALSE(item("sharedSwitch")->property("checked").toBool());
  rig.host->answerDone(s);
  settle();
  EXPECT_TRUE(item("sharedSwitch")->property("checked").toBool());

  // On sends at once.
  model::HostSnapshot off = s;
  off.installedApps[0].shared->on = false;
  push(off);
  rig.host->performed.clear();
  click(item("sharedSwitch"));
  EXPECT_EQ(bodies(), V{R"({"args":{"id":"notes","on":true},"id":"A1","type":"app.setShared"})"});
  EXPECT_EQ(alertItem("alertAction"), nullptr);

  // A map refusing the action disables the switch, except in a sample.
  for (bool sample : {false, true}) {
    SCOPED_TRACE(sample ? "sample" : "live");
    model::HostSnapshot refused = s;
    refused.host.can["app.setShared"] = false;
    refused.isSample = sample;
    page(refused, "notes");
    EXPECT_EQ(item("sharedSwitch")->property("enabled").toBool(), sample);
  }
}

TEST_F(AppPageTest, ActivityShowsTheFirstTwentyThenTheFilter) {
  model::InstalledApp a = Mine("notes", "Notes");
  for (int i = 0; i < 25; ++i) a.activity.push_back(Entry("grant", 59 - i));
  page(One(a), "notes");
  V lines = notes(item("activitySection"), "activity-");
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines.front(), "Allowed notifications \u00b7 2:59 AM");
  EXPECT_EQ(lines.back(), "Allowed notifications \u00b7 2:40 AM");

  // A new snapshot into the open page, as long, with its newest and its
  // tenth entry changed: those lines read anew, the others as they were.
  model::InstalledApp next = a;
  next.activity[0] = Command(59);
  next.activity[9] = Command(50);
  push(One(next));
  V again = notes(item("activitySection"), "activity-");
  ASSERT_EQ(again.size(), 20u);
  for (size_t i = 0; i < again.size(); ++i)
    if (i != 0 && i != 9) { EXPECT_EQ(again[i], lines[i]) << i; }
  EXPECT_EQ(again[0].rfind("Started npm test", 0), 0u) << again[0];
  EXPECT_EQ(again[9].rfind("Started npm test", 0), 0u) << again[9];

  // Only Files on, with the first 20 all commands: nothing to show, though
  // file entries follow.
  a.activity.clear();
  for (int i = 0; i < 20; ++i) a.activity.push_back(Command(59 - i));
  model::AppActivity files = model::testing::ActivityOf("2024-01-02T01:00:00Z", "files");
  files.root = "/x";
  files.reads = 1;
  for (int i = 0; i < 3; ++i) a.activity.push_back(files);
  page(One(a), "notes");
  EXPECT_EQ(notes(item("activitySection"), "activity-").size(), 20u);
  click(item("filter-files"));
  EXPECT_TRUE(item("filter-files")->property("checked").toBool());
  EXPECT_TRUE(notes(item("activitySection"), "activity-").empty());
  EXPECT_TRUE(shown(item("activityEmpty")));
  EXPECT_EQ(item("activityEmpty")->property("text").toString(), "No activity yet.");
  click(item("filter-commands"));
  EXPECT_EQ(notes(item("activitySection"), "activity-").size(), 20u);
  EXPECT_TRUE(rig.host->performed.empty());
}

TEST_F(AppPageTest, AnUnknownAppDrawsNothingAndBackGoesToThePane) {
  // The page itself, of an id the snapshot lacks (the window shows the
  // pane then).
  rig.host->push(One(Mine("notes", "Notes")));
  rig.drain();
  ASSERT_TRUE(open("Loader { width: 600; source: \"qrc:/qt/qml/Fernwick/Apps/AppPage.qml\"; onLoaded: { "
                   "item.objectName = \"page\"; item.width = 600; item.model = window.appModel; item.appID = \"gone\" } }",
                   840, 900, false));
  ASSERT_NE(item("page"), nullptr);
  EXPECT_EQ(item("page")->implicitHeight(), 0);
  EXPECT_FALSE(shown(item("backButton")));
  EXPECT_FALSE(shown(item("appCard")));
  item("page")->setProperty("appID", "notes");
  settle();
  EXPECT_TRUE(shown(item("backButton")));
  EXPECT_GT(item("page")->implicitHeight(), 0);

  model::HostSnapshot two = One(Mine("notes", "Notes"));
  two.installedApps.push_back(Mine("notes", "Second"));
  two.installedApps.push_back(Mine("other", ""));
  page(two, "notes");
  EXPECT_EQ(item("pageTitle")->property("text").toString(), "Notes");
  click(item("backButton"));
  EXPECT_EQ(rig.model->route(), model::SettingsRoute::pane(model::SettingsPane::apps));
  page(two, "other");
  EXPECT_EQ(item("pageTitle")->property("text").toString(), "other.html");
}

TEST_F(AppPageTest, ServicesShowTheirStateMenuAndSections) {
  struct Case {
    const char* status;
    const char* label;
    const char* level;
    bool stop;
  };
  const std::vector<Case> cases = {
      {"running", "Running", "trusted", true},   {"starting", "Running", "trusted", true},
      {"restarting", "Restarting\u2026", "trusted", true}, {"failed", "Stopped (error)", "err", false},
      {"Running", "Idle", "served", false},       {"", "Idle", "served", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    pane(One(Service("exporter", c.status)));
    QQuickItem* entry = item("service-exporter");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(in(entry, "servicePill")->property("text").toString(), c.label);
    EXPECT_EQ(in(entry, "servicePill")->property("level").toString(), c.level);
    EXPECT_EQ(in(entry, "serviceMain")->property("subtitle").toString(), "~/Apps/exporter.html");
    click(in(entry, "serviceMenu"));
    const V keys = menuKeys();
    EXPECT_EQ(std::find(keys.begin(), keys.end(), "stop") != keys.end(), c.stop);
    key(Qt::Key_Escape);
  }

  // A service without callers: the title and the note; no kept section,
  // "Revoke All" as the row's title, no claim.
  model::InstalledApp svc = Service("exporter", "running");
  svc.serviceName = "PDF export";
  svc.serviceError = "exit 1";
  svc.owner = "elsewhere";
  svc.claimable = true;
  svc.never = {"ai"};
  pane(One(svc));
  QQuickItem* entry = item("service-exporter");
  EXPECT_EQ(in(entry, "serviceMain")->property("subtitle").toString(),
            "PDF export \u00b7 ~/Apps/exporter.html \u00b7 exit 1");
  EXPECT_TRUE(shown(in(entry, "callersEmpty")));
  EXPECT_EQ(in(entry, "callersEmpty")->property("text").toString(), "No HTML files or folders allowed yet.");
  EXPECT_FALSE(shown(in(entry, "keptSection")));
  EXPECT_EQ(in(entry, "claimRow"), nullptr);
  EXPECT_EQ(title(in(entry, "revokeAllRow")), "Revoke All");
  EXPECT_FALSE(in(entry, "askAISwitch")->property("checked").toBool());

  // Callers, and the pane's one filter under every service.
  model::HostSnapshot s;
  AppsServicesFixture(s);
  pane(s);
  QQuickItem* exporter = item("service-exporter");
  QQuickItem* indexer = item("service-indexer");
  EXPECT_FALSE(shown(in(exporter, "callersEmpty")));
  EXPECT_TRUE(shown(in(exporter, "caller-sg-notes")));
  EXPECT_TRUE(shown(in(indexer, "callersEmpty")));
  EXPECT_NE(in(indexer, "serviceIcon")->property("color").value<QColor>(),
            in(exporter, "serviceIcon")->property("color").value<QColor>());
  click(in(exporter, "filter-commands"));
  EXPECT_TRUE(in(indexer, "filter-commands")->property("checked").toBool());
  click(in(in(exporter, "caller-sg-plan"), "removeCaller"));
  EXPECT_EQ(alertProperty("title").isEmpty(), false);
  click(alertItem("alertAction"));
  EXPECT_EQ(bodies(), V{R"({"args":{"id":"sg-plan"},"id":"A1","type":"serviceGrant.remove"})"});
  // The page keeps its own filter.
  page(s, "exporter");
  EXPECT_FALSE(item("filter-commands")->property("checked").toBool());

  // Stop and Restart send, outside a sample.
  rig.host->performed.clear();
  pane(s);
  pick("exporter", "stop");
  pick("exporter", "restart");
  EXPECT_EQ(bodies(), (V{R"({"args":{"id":"exporter"},"id":"A1","type":"app.stopService"})",
                         R"({"args":{"id":"exporter"},"id":"A1","type":"app.restartService"})"}));
}

TEST_F(AppPageTest, InASampleTheServiceMenuSaysWhatItWouldDo) {
  model::HostSnapshot s;
  AppsServicesFixture(s);
  s.isSample = true;
  pane(s);
  for (const QString& key : {QStringLiteral("stop"), QStringLiteral("restart"), QStringLiteral("open")}) {
    SCOPED_TRACE(key.toStdString());
    pick("exporter", key);
    ASSERT_TRUE(rig.model->note().has_value());
    EXPECT_EQ(*rig.model->note(), "Build 1: this would open Exporter in your browser.");
  }
  pick("exporter", "showHTMLFile");
  EXPECT_EQ(*rig.model->note(), "Build 1: this would show Exporter in your file manager.");
  EXPECT_TRUE(rig.host->performed.empty());
}

TEST_F(AppPageTest, PicturesOfThePageAndTheServicesLightAndDark) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const std::string scheme = dark ? "dark" : "light";
    model::HostSnapshot served = sample::SampleData::servedFolder();
    served.isSample = true;
    page(served, "focus-timer", dark, 900);
    shoot("app_page_" + scheme);
    AppPageFixture(served);
    page(served, "focus-timer", dark, 1300);
    shoot("app_page_full_" + scheme);
    model::HostSnapshot services = sample::SampleData::servedFolder();
    services.isSample = true;
    AppsServicesFixture(services);
    pane(services, dark, 2000);
    shoot("apps_services_" + scheme);
  }
}

}  // namespace
}  // namespace fernwick::app::screens
