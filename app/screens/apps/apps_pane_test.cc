// The Apps pane in the settings window offscreen over a scripted host: the
// frame (the retired banner, the switches and the danger question, the
// danger notice, the installed apps and services cards with their empty
// notes, the service grants and pages), the installed app rows with their
// menus and confirmations, the locate chooser, and what runs now with its
// stop notices. Light and dark PNGs of the pane over the sample persona,
// of the running situation, of the danger question, of a row's menu and of
// the rename question are written beside the test.
#include <QImage>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include "app/appmodel/app_model.h"
#include "app/appmodel/folder_chooser.h"
#include "app/hostwire/host_action.h"
#include "app/model/snapshot_testing.h"
#include "app/sample/sample_data.h"
#include "app/screens/apps/apps_fixtures.h"
#include "app/screens/settings/settings_testing.h"
#include "app/tessel/palette.h"
#include "lib/base/time_format.h"

namespace fernwick::app::screens {
namespace {

using appmodel::HostAction;

// The rig's clock at the start.
constexpr std::string_view kNow = "2024-01-02T03:04:05Z";

model::InstalledApp App(std::string id, std::string name, std::string path) {
  model::InstalledApp out;
  out.id = std::move(id);
  out.name = std::move(name);
  out.path = std::move(path);
  out.origin = "mine";
  return out;
}

model::HostSnapshot Live() {
  model::HostSnapshot s;
  s.host.port = 4545;
  s.installedApps = {App("notes", "Notes", "/home/u/Notes/notes.html")};
  return s;
}

// Answers the chooser's file pick with path (none for a cancel), counting
// the picks.
class FileChooser : public appmodel::SampleFolderChooser {
 public:
  explicit FileChooser(std::optional<std::string> path) : path_(std::move(path)) {}
  void chooseFile(appmodel::PathDone done) override {
    ++asked;
    done(path_);
  }
  int asked = 0;

 private:
  std::optional<std::string> path_;
};

class AppsPaneTest : public testing::SettingsRig {
 protected:
  // Paths are shown under this home.
  void SetUp() override { ::setenv("HOME", "/home/u", 1); }
  void show(const model::HostSnapshot& s, bool dark = false, int height = 1400) {
    close();
    rig.host->push(s);
    rig.drain();
    ASSERT_TRUE(open("SettingsView { objectName: \"view\"; anchors.fill: parent; model: window.appModel; "
                     "pinned: '{\"pane\":{\"_0\":\"apps\"}}' }",
                     840, height, dark));
    ASSERT_NE(item("switchesCard"), nullptr);
  }
  QQuickItem* item(const QString& name) const { return find(name); }
  QString text(const QString& name) const {
    QQuickItem* i = item(name);
    return i ? i->property("text").toString() : QStringLiteral("<none>");
  }
  bool shown(const QString& name) const { return testing::Shown(item(name)); }
  // The hairlines shown between the rows of a group's card.
  int dividers(const QString& group) const {
    int n = 0;
    for (QQuickItem* cell : testing::FindAll(window->contentItem(), group + "Cell"))
      for (QQuickItem* d : testing::FindAll(cell, "divider")) n += testing::Shown(d) ? 1 : 0;
    return n;
  }
  std::vector<std::string> bodies() const {
    std::vector<std::string> out;
    for (const HostAction& a : rig.host->performed) out.push_back(*hostwire::body("A1", *hostwire::wire(a)));
    return out;
  }
  void answerAll() {
    while (!rig.host->waiting.empty()) {
      rig.host->answerDone(rig.model->snapshot());
      settle();
    }
  }
  // The texts shown under item, in no order.
  std::vector<std::string> texts(QQuickItem* under) const {
    std::vector<std::string> out;
    for (QQuickItem* t : testing::FindAll(under, QString()))
      if (t->inherits("QQuickText") && testing::Shown(t)) out.push_back(t->property("text").toString().toStdString());
    return out;
  }
  // The shown item of that name inside the open alert.
  QQuickItem* alertItem(const QString& name) const {
    for (QQuickItem* b : testing::FindAll(window->contentItem(), name))
      for (QQuickItem* up = b; up; up = up->parentItem())
        if (up->objectName() == QLatin1String("alertBox") && testing::Shown(b)) return b;
    return nullptr;
  }
  QString alertTitle() const {
    for (QQuickItem* box : testing::FindAll(window->contentItem(), "alertBox"))
      if (testing::Shown(box)) return box->property("title").toString();
    return QStringLiteral("<no alert>");
  }
  QString alertMessage() const {
    for (QQuickItem* box : testing::FindAll(window->contentItem(), "alertBox"))
      if (testing::Shown(box)) return box->property("message").toString();
    return QStringLiteral("<no alert>");
  }
  // Opens the menu of the app's row and picks key.
  void pick(const std::string& appID, const QString& key) {
    QQuickItem* row = item(QString::fromStdString("app-" + appID));
    ASSERT_NE(row, nullptr) << appID;
    click(testing::Find(row, "appMenu"));
    QQuickItem* entry = nullptr;
    for (QQuickItem* e : testing::FindAll(window->contentItem(), "menuItem." + key))
      if (testing::Shown(e)) entry = e;
    ASSERT_NE(entry, nullptr) << key.toStdString();
    click(entry);
  }
  // The texts of the open menu, in order from the top.
  std::vector<std::string> menuTexts() const {
    std::vector<std::pair<double, std::string>> at;
    std::vector<QQuickItem*> todo{window->contentItem()};
    while (!todo.empty()) {
      QQuickItem* i = todo.back();
      todo.pop_back();
      if (i->objectName().startsWith("menuItem.") && testing::Shown(i))
        at.push_back({rect(i).y(), i->property("text").toString().toStdString()});
      for (QQuickItem* c : i->childItems()) todo.push_back(c);
    }
    std::sort(at.begin(), at.end());
    std::vector<std::string> out;
    for (auto& [y, t] : at) out.push_back(t);
    return out;
  }
  // How many pixels of the item's rectangle are near colour.
  int pixelsNear(QQuickItem* i, const QColor& colour) {
    const QImage image = window->grabWindow();
    const QRect r = rect(i).toAlignedRect();
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                std::abs(c.blue() - colour.blue()) < 40)
          ++n;
      }
    return n;
  }
  void shoot(const std::string& name) {
    const QImage image = window->grabWindow();
    ASSERT_FALSE(image.isNull());
    ASSERT_TRUE(image.save(QString::fromStdString(std::string(FW_SHOTS_DIR) + "/" + name + ".png")));
  }
};

TEST_F(AppsPaneTest, TheFrameFollowsTheSnapshot) {
  struct Case {
    const char* what;
    std::function<void(model::HostSnapshot&)> change;
    bool banner, aiRead, dangerNotice, installedEmpty, servicesEmpty, grants, pages;
  };
  const std::vector<Case> cases = {
      {"plain", [](model::HostSnapshot&) {}, false, true, false, false, true, false, false},
      {"retired notice", [](model::HostSnapshot& s) { s.programsRetiredNotice = true; }, true, true, false, false,
       true, false, false},
      {"apps off", [](model::HostSnapshot& s) { s.preferences.pageApps = false; }, false, false, false, false, true,
       false, false},
      {"danger on", [](model::HostSnapshot& s) { s.preferences.dangerApps = true; }, false, true, true, false, true,
       false, false},
      {"a service only",
       [](model::HostSnapshot& s) { s.installedApps[0].windowless = true; }, false, true, false, true, false, false,
       false},
      {"windowless false",
       [](model::HostSnapshot& s) { s.installedApps[0].windowless = false; }, false, true, false, false, true, false,
       false},
      {"no apps", [](model::HostSnapshot& s) { s.installedApps.clear(); }, false, true, false, true, true, false,
       false},
      {"grants and pages",
       [](model::HostSnapshot& s) {
         s.serviceGrants = {{.id = "g1", .serviceName = "Exporter", .callerOrigin = "folder:/home/u/Team",
                             .callerLabel = "notes.html", .answer = "allow"}};
         s.pageGrants = {{.id = "p1", .name = "Build page", .path = "/home/u/b.html", .answer = "allow"}};
       },
       false, true, false, false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    model::HostSnapshot s = Live();
    c.change(s);
    show(s);
    EXPECT_EQ(text("paneTitle"), "Apps");
    EXPECT_EQ(shown("retiredBanner"), c.banner);
    EXPECT_EQ(shown("aiReadRow"), c.aiRead);
    EXPECT_EQ(shown("aiReadDivider"), c.aiRead);
    EXPECT_TRUE(shown("dangerRow"));
    EXPECT_TRUE(shown("dangerDivider"));
    EXPECT_EQ(shown("dangerNotice"), c.dangerNotice);
    EXPECT_EQ(shown("installedEmpty"), c.installedEmpty);
    EXPECT_EQ(shown("servicesEmpty"), c.servicesEmpty);
    EXPECT_EQ(shown("app-notes"), !c.installedEmpty);  // a service is never an installed app's row
    EXPECT_TRUE(shown("installedTitle"));
    EXPECT_TRUE(shown("servicesTitle"));
    EXPECT_EQ(shown("grantsTitle"), c.grants);
    EXPECT_EQ(shown("grant-g1"), c.grants);
    EXPECT_EQ(shown("pagesTitle"), c.pages);
    EXPECT_EQ(shown("page-p1"), c.pages);
    EXPECT_FALSE(shown("runningTitle"));
    EXPECT_FALSE(shown("runningCell"));
    if (c.dangerNotice) {
      EXPECT_EQ(rect(item("dangerNotice")).top() - rect(item("switchesCard")).bottom(), 10);
      EXPECT_EQ(texts(item("dangerNotice")),
                std::vector<std::string>{"HTML file apps from somewhere else act as yours until you turn this off."});
    }
    if (c.banner) {
      // Between the title and the waiting requests, above the switches.
      EXPECT_LT(rect(item("paneTitle")).bottom(), rect(item("retiredBanner")).top());
      EXPECT_EQ(rect(item("retiredBanner")).bottom() + 12, rect(item("switchesCard")).top());
      EXPECT_TRUE(text("retiredText").startsWith("On Linux, installed HTML file apps"));
    }
    if (c.grants) {
      EXPECT_EQ(item("grant-g1")->property("title").toString().toStdString(), "notes.html \u2192 Exporter");
      EXPECT_EQ(item("grant-g1")->property("subtitle").toString(), "Every HTML file in ~/Team");
      EXPECT_EQ(item("page-p1")->property("title").toString(), "Build page");
      // An empty host map lets grants go, but not pages.
      EXPECT_TRUE(shown("removeGrant-g1"));
      EXPECT_EQ(text("removeGrant-g1"), "Remove");
      EXPECT_EQ(item("removePage-p1"), nullptr);
    }
  }
}

TEST_F(AppsPaneTest, TheBannerTheSwitchesAndTheGrantListsSend) {
  model::HostSnapshot s = Live();
  s.programsRetiredNotice = true;
  s.preferences.aiReadApps = true;
  s.host.can = {{"page.revoke", true}};
  s.serviceGrants = {{.id = "g1", .serviceName = "Ex\u200Bporter\n", .callerLabel = " notes\thtml ", .answer = "allow"},
                     {.id = "g2", .serviceName = "Exporter", .callerLabel = "b.html", .answer = "never"},
                     {.id = "g3", .serviceName = "Exporter", .callerLabel = "c.html", .answer = "allow"}};
  s.pageGrants = {{.id = "p1", .name = " Build\u200B page ", .path = "/b.html", .answer = "allow"}};
  show(s);

  // Each press sends once, and the banner stays until the snapshot says.
  for (int press = 1; press <= 2; ++press) {
    click(item("retiredDismiss"));
    ASSERT_EQ(bodies().size(), static_cast<size_t>(press));
    EXPECT_EQ(bodies().back(), R"({"args":{"key":"programsRetiredNotice","value":true},"id":"A1","type":"prefs.set"})");
    answerAll();
    EXPECT_TRUE(shown("retiredBanner"));
  }

  rig.host->performed.clear();
  click(item("appsSwitch"));
  answerAll();
  click(item("aiReadSwitch"));
  answerAll();
  EXPECT_EQ(bodies(), (std::vector<std::string>{
                          R"({"args":{"key":"pageApps","value":false},"id":"A1","type":"prefs.set"})",
                          R"({"args":{"key":"aiReadApps","value":false},"id":"A1","type":"prefs.set"})"}));
  // The switches show the snapshot, not the press.
  EXPECT_TRUE(item("appsSwitch")->property("checked").toBool());
  EXPECT_TRUE(item("aiReadSwitch")->property("checked").toBool());

  // Three grants, two dividers; the titles cleaned, the page's as stored.
  EXPECT_EQ(dividers("grants"), 2);
  EXPECT_EQ(item("grant-g1")->property("title").toString().toStdString(), "notes html \u2192 Exporter");
  EXPECT_EQ(item("grant-g2")->property("subtitle").toString(), "Never asks to use this service");
  EXPECT_EQ(item("page-p1")->property("title").toString().toStdString(), " Build\u200B page ");

  // Remove asks with the grant's copy; the core's newer snapshot does not
  // change what is removed.
  rig.host->performed.clear();
  click(item("removeGrant-g1"));
  EXPECT_EQ(alertTitle().toStdString(), "Remove notes html from \u201CExporter\u201D?");
  model::HostSnapshot later = s;
  later.serviceGrants.erase(later.serviceGrants.begin());
  push(later);
  EXPECT_TRUE(rig.host->performed.empty());
  ASSERT_NE(alertItem("alertAction"), nullptr);
  EXPECT_EQ(alertItem("alertAction")->property("text").toString(), "Remove");
  EXPECT_LT(rect(alertItem("alertAction")).x(), rect(alertItem("alertCancel")).x());
  click(alertItem("alertAction"));
  EXPECT_EQ(bodies(), std::vector<std::string>{R"({"args":{"id":"g1"},"id":"A1","type":"serviceGrant.remove"})"});
  EXPECT_EQ(alertItem("alertAction"), nullptr);
  answerAll();

  rig.host->performed.clear();
  click(item("removePage-p1"));
  EXPECT_EQ(alertTitle().toStdString(), "Remove  Build\u200B page ?");
  click(alertItem("alertCancel"));
  EXPECT_TRUE(rig.host->performed.empty());
  click(item("removePage-p1"));
  click(alertItem("alertAction"));
  EXPECT_EQ(bodies(), std::vector<std::string>{R"({"args":{"id":"p1"},"id":"A1","type":"page.revoke"})"});
}

TEST_F(AppsPaneTest, TheDangerSwitchAsksBeforeItTurnsOnAndNotBeforeOff) {
  show(Live());
  click(item("dangerSwitch"));
  EXPECT_TRUE(rig.host->performed.empty());
  EXPECT_FALSE(item("dangerSwitch")->property("checked").toBool());  // still off while it asks
  EXPECT_EQ(alertTitle(), "Treat every HTML file app from somewhere else as your own?");
  ASSERT_NE(alertItem("alertCancel"), nullptr);
  ASSERT_NE(alertItem("alertAction"), nullptr);
  EXPECT_EQ(alertItem("alertCancel")->property("text").toString(), "Cancel");
  EXPECT_EQ(alertItem("alertAction")->property("text").toString(), "Turn On");
  EXPECT_LT(rect(alertItem("alertCancel")).x(), rect(alertItem("alertAction")).x());
  click(alertItem("alertCancel"));
  EXPECT_TRUE(rig.host->performed.empty());

  click(item("dangerSwitch"));
  click(alertItem("alertAction"));
  EXPECT_EQ(bodies(), std::vector<std::string>{R"({"args":{"on":true},"id":"A1","type":"apps.setDanger"})"});
  answerAll();

  model::HostSnapshot on = Live();
  on.preferences.dangerApps = true;
  push(on);
  rig.host->performed.clear();
  click(item("dangerSwitch"));
  EXPECT_EQ(alertTitle(), "<no alert>");
  EXPECT_EQ(bodies(), std::vector<std::string>{R"({"args":{"on":false},"id":"A1","type":"apps.setDanger"})"});
}

TEST_F(AppsPaneTest, AMissingAppIsLocatedThroughTheChooser) {
  model::HostSnapshot s = Live();
  s.installedApps[0].missing = true;
  show(s);
  QQuickItem* row = item("app-notes");
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(testing::Shown(testing::Find(row, "missingBadge")));
  EXPECT_EQ(testing::Find(row, "missingBadge")->property("text").toString(), "HTML file missing");
  QQuickItem* icon = testing::Find(row, "appIcon");
  EXPECT_EQ(icon->property("name").toString(), "app.badge");
  EXPECT_GT(pixelsNear(icon, tessel::paletteColor(false, "warnFg")), 8);
  EXPECT_EQ(pixelsNear(icon, tessel::paletteColor(false, "muted")), 0);

  click(testing::Find(row, "appMenu"));
  EXPECT_EQ(menuTexts(), (std::vector<std::string>{"Open", "Locate File\u2026", "Show in your file manager",
                                                   "Rename\u2026", "Uninstall\u2026"}));
  key(Qt::Key_Escape);

  auto chooser = std::make_shared<FileChooser>("/h/u/n.html");
  rig.model->setFolderChooser(chooser);
  pick("notes", "locate");
  EXPECT_EQ(chooser->asked, 1);
  EXPECT_EQ(bodies(), std::vector<std::string>{R"({"args":{"id":"notes","path":"/h/u/n.html"},"id":"A1","type":"app.locate"})"});
  answerAll();

  auto cancelled = std::make_shared<FileChooser>(std::nullopt);
  rig.model->setFolderChooser(cancelled);
  rig.host->performed.clear();
  pick("notes", "locate");
  EXPECT_EQ(cancelled->asked, 1);
  EXPECT_TRUE(rig.host->performed.empty());
  EXPECT_TRUE(item("view")->findChild<QObject*>() != nullptr);

  // A present file: the icon muted, no badge, Show HTML File in the menu.
  show(Live());
  row = item("app-notes");
  EXPECT_FALSE(testing::Shown(testing::Find(row, "missingBadge")));
  EXPECT_EQ(pixelsNear(testing::Find(row, "appIcon"), tessel::paletteColor(false, "warnFg")), 0);
  click(testing::Find(row, "appMenu"));
  EXPECT_EQ(menuTexts(), (std::vector<std::string>{"Open", "Show HTML File", "Show in your file manager",
                                                   "Rename\u2026", "Uninstall\u2026"}));
}

TEST_F(AppsPaneTest, TheMenuSendsOrAsksWithACopyOfTheApp) {
  model::HostSnapshot s = Live();
  s.installedApps.push_back(App("unnamed", "", "/home/u/x/plan.html"));
  s.installedApps.back().owner = "elsewhere";
  show(s);
  EXPECT_EQ(item("app-unnamed")->findChild<QObject*>() != nullptr, true);
  EXPECT_EQ(testing::Find(item("app-unnamed"), "appMain")->property("title").toString(), "plan.html");
  EXPECT_EQ(testing::Find(item("app-unnamed"), "appMain")->property("subtitle").toString().toStdString(),
            "From elsewhere \u00B7 ~/x/plan.html");

  pick("notes", "open");
  pick("notes", "showHTMLFile");
  pick("notes", "showInFinder");
  EXPECT_EQ(bodies(), (std::vector<std::string>{R"({"args":{"id":"notes"},"id":"A1","type":"app.open"})",
                                                R"({"args":{"id":"notes"},"id":"A1","type":"app.revealFile"})",
                                                R"({"args":{"id":"notes"},"id":"A1","type":"app.reveal"})"}));
  answerAll();

  // Rename: the field starts from the stored name; emptied, it sends "".
  rig.host->performed.clear();
  pick("notes", "rename");
  EXPECT_EQ(alertTitle(), "Rename Notes");
  EXPECT_EQ(alertMessage(), "If the app is open, renaming quits and reopens it.");
  QQuickItem* field = alertItem("alertField");
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->property("text").toString(), "Notes");
  EXPECT_EQ(field->property("placeholderText").toString(), "App name");
  EXPECT_LT(rect(alertItem("alertAction")).x(), rect(alertItem("alertCancel")).x());
  EXPECT_EQ(alertItem("alertAction")->property("text").toString(), "Rename");
  field->forceActiveFocus();
  key(Qt::Key_A, Qt::ControlModifier);
  key(Qt::Key_Backspace);
  click(alertItem("alertAction"));
  EXPECT_EQ(bodies(), std::vector<std::string>{R"({"args":{"id":"notes","name":""},"id":"A1","type":"app.rename"})"});
  answerAll();

  // An empty stored name opens the field empty under the fallback name;
  // unchanged, it is sent as it is.
  rig.host->performed.clear();
  pick("unnamed", "rename");
  EXPECT_EQ(alertTitle(), "Rename plan.html");
  EXPECT_EQ(alertItem("alertField")->property("text").toString(), "");
  click(alertItem("alertAction"));
  EXPECT_EQ(bodies(), std::vector<std::string>{R"({"args":{"id":"unnamed","name":""},"id":"A1","type":"app.rename"})"});
  answerAll();

  // Uninstall of the copy, even once the core no longer lists the app.
  rig.host->performed.clear();
  pick("notes", "uninstall");
  EXPECT_EQ(alertTitle(), "Uninstall Notes?");
  EXPECT_TRUE(alertMessage().startsWith("This removes the app and its permissions"));
  EXPECT_EQ(alertItem("alertAction")->property("text").toString(), "Uninstall");
  click(alertItem("alertCancel"));
  EXPECT_TRUE(rig.host->performed.empty());
  pick("notes", "uninstall");
  model::HostSnapshot gone = s;
  gone.installedApps.erase(gone.installedApps.begin());
  push(gone);
  click(alertItem("alertAction"));
  EXPECT_EQ(bodies(), std::vector<std::string>{R"({"args":{"id":"notes"},"id":"A1","type":"app.uninstall"})"});
  answerAll();

  // The chevron opens the app's page.
  push(s);
  click(testing::Find(item("app-notes"), "appChevron"));
  EXPECT_EQ(rig.model->route(), model::SettingsRoute::app("notes"));
}

TEST_F(AppsPaneTest, TheOtherConfirmationsTakeTheirCopy) {
  model::HostSnapshot s = Live();
  s.installedApps[0].windowless = true;
  s.installedApps[0].shared = model::FolderShared{.service = "Dropbox", .on = true};
  show(s);
  QQuickItem* pane = item("routeView");
  ASSERT_NE(pane, nullptr);
  QQuickItem* apps = qobject_cast<QQuickItem*>(pane->property("item").value<QObject*>());
  ASSERT_NE(apps, nullptr);
  auto fill = [&](const char* field) {
    QMetaObject::invokeMethod(apps, [apps, field] {
      QJSValue snap = apps->property("snap").value<QJSValue>();
      apps->setProperty(field, QVariant::fromValue(snap.property("installedApps").property(0)));
    });
    settle();
  };

  // A service's uninstall says what it stops.
  fill("uninstalling");
  EXPECT_EQ(alertTitle(), "Uninstall Notes?");
  EXPECT_TRUE(alertMessage().startsWith("This stops the service and removes its permissions"));
  click(alertItem("alertCancel"));
  EXPECT_TRUE(apps->property("uninstalling").isNull() || !apps->property("uninstalling").value<QJSValue>().isObject());

  fill("revoking");
  EXPECT_EQ(alertTitle(), "Revoke all permissions for Notes?");
  EXPECT_EQ(alertItem("alertAction")->property("text").toString(), "Revoke All");
  click(alertItem("alertAction"));
  EXPECT_EQ(bodies(), std::vector<std::string>{R"({"args":{"id":"notes"},"id":"A1","type":"app.revokeAll"})"});
  answerAll();

  rig.host->performed.clear();
  fill("sharedOffApp");
  EXPECT_FALSE(alertTitle().isEmpty());
  EXPECT_LT(rect(alertItem("alertCancel")).x(), rect(alertItem("alertAction")).x());
  click(alertItem("alertAction"));
  EXPECT_EQ(bodies(),
            std::vector<std::string>{R"({"args":{"id":"notes","on":false},"id":"A1","type":"app.setShared"})"});
}

TEST_F(AppsPaneTest, InASampleOpenAndRevealOnlySayWhatTheyWouldDo) {
  model::HostSnapshot s = Live();
  s.isSample = true;
  show(s);
  pick("notes", "open");
  ASSERT_TRUE(rig.model->note().has_value());
  EXPECT_EQ(*rig.model->note(), "Build 1: this would open Notes in your browser.");
  pick("notes", "showInFinder");
  EXPECT_EQ(*rig.model->note(), "Build 1: this would show Notes in your file manager.");
  pick("notes", "showHTMLFile");
  EXPECT_EQ(*rig.model->note(), "Build 1: this would show Notes in your file manager.");
  EXPECT_TRUE(rig.host->performed.empty());
  // The confirmations still ask and send.
  pick("notes", "uninstall");
  click(alertItem("alertAction"));
  EXPECT_EQ(bodies(), std::vector<std::string>{R"({"args":{"id":"notes"},"id":"A1","type":"app.uninstall"})"});
}

TEST_F(AppsPaneTest, WhatRunsNowShowsItsTimeAndStopsUnasked) {
  const auto at = [](int seconds) {
    return base::FormatRFC3339(*base::ParseRFC3339(kNow) - std::chrono::seconds(seconds));
  };
  model::HostSnapshot s = Live();
  s.runningNow = {{.id = "r1", .appID = "notes", .appName = "Notes", .kind = "command", .started = at(45),
                   .label = "npm run dev"},
                  {.id = "r2", .appID = "notes", .appName = "Notes", .kind = "command", .started = at(5),
                   .label = "npm test", .stopNotice = true}};
  show(s);
  EXPECT_TRUE(shown("runningTitle"));
  EXPECT_EQ(item("runningTitle")->property("text").toString(), "Running now");
  QQuickItem* r1 = item("run-r1");
  EXPECT_EQ(r1->property("title").toString(), "Notes");
  EXPECT_EQ(r1->property("subtitle").toString().toStdString(), "npm run dev \u00B7 45s");
  EXPECT_EQ(testing::Find(r1, "runIcon")->property("name").toString(), "terminal");
  EXPECT_FALSE(shown("agentNote"));
  EXPECT_FALSE(shown("agentNoteDivider"));

  // The notice stands above the group; its run is a row as well.
  ASSERT_TRUE(shown("stopNotice-r2"));
  EXPECT_TRUE(shown("run-r2"));
  EXPECT_LE(rect(item("stopNotice-r2")).bottom(), rect(item("runningTitle")).top());
  EXPECT_EQ(texts(item("stopNotice-r2"))[0] == "Notes started npm test for the first time after an outside edit." ||
                texts(item("stopNotice-r2"))[1] == "Notes started npm test for the first time after an outside edit.",
            true);
  EXPECT_FALSE(shown("stopNotice-r1"));

  // The time moves only with a redraw.
  advance(20);
  EXPECT_EQ(item("run-r1")->property("subtitle").toString().toStdString(), "npm run dev \u00B7 45s");
  push(s);
  EXPECT_EQ(item("run-r1")->property("subtitle").toString().toStdString(), "npm run dev \u00B7 1m");

  click(item("stop-r1"));
  click(testing::Find(item("stopNotice-r2"), "stopNoticeStop"));
  EXPECT_EQ(alertTitle(), "<no alert>");
  EXPECT_EQ(bodies(), (std::vector<std::string>{R"({"args":{"id":"notes","run":"r1"},"id":"A1","type":"app.stop"})",
                                                R"({"args":{"id":"notes","run":"r2"},"id":"A1","type":"app.stop"})"}));
  answerAll();

  // Two agent turns: one note at the end, after a divider.
  s.runningNow = {{.id = "t1", .appID = "notes", .appName = "Notes", .kind = "agent-turn", .started = at(3)},
                  {.id = "t2", .appID = "notes", .appName = "Notes", .kind = "agent-turn", .started = at(9)},
                  {.id = "c1", .appID = "notes", .appName = "Notes", .kind = "command", .started = at(9),
                   .label = "ls"}};
  push(s);
  EXPECT_FALSE(shown("stopNotice-r2"));
  EXPECT_EQ(dividers("running"), 2);
  ASSERT_TRUE(shown("agentNote"));
  EXPECT_TRUE(shown("agentNoteDivider"));
  EXPECT_EQ(text("agentNote"), "Stopping leaves your terminal session running and only stops watching in Fernwick.");
  EXPECT_GT(rect(item("agentNote")).top(), rect(item("run-c1")).bottom());

  s.runningNow.clear();
  push(s);
  EXPECT_FALSE(shown("runningTitle"));
  EXPECT_FALSE(shown("runningCell"));
}

// Ends the binary with a failure when the test it guards has not ended
// within bound: a list that never comes to rest would otherwise hang the
// run instead of failing it.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds bound)
      : thread_([this, bound] {
          std::unique_lock lock(mu_);
          if (cv_.wait_for(lock, bound, [this] { return done_; })) return;
          std::fprintf(stderr, "%s: not done after %lld s, given up\n",
                       ::testing::UnitTest::GetInstance()->current_test_info()->name(),
                       static_cast<long long>(bound.count()));
          std::fflush(stderr);
          std::_Exit(1);
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// A long pane makes only the rows in the settings scroller's view, wherever
// the scroller goes: 300 apps, then 120 tall services with their activity,
// then 100 pages, with the scroller jumped to the middle, to the end and
// back to the top, and moved stepwise as a dragged scroll bar moves it. The
// rows made are the ones there, one below the other; a new snapshot changes
// the row drawn in place.
TEST_F(AppsPaneTest, OnlyTheRowsInViewAreMadeWhereverTheScrollerGoes) {
  const Watchdog watchdog(std::chrono::seconds(120));
  model::HostSnapshot s = Live();
  s.installedApps.clear();
  for (int i = 0; i < 300; ++i)
    s.installedApps.push_back(App("a" + std::to_string(i), "App " + std::to_string(i), "/home/u/a.html"));
  for (int i = 0; i < 120; ++i) {
    model::InstalledApp a = App("s" + std::to_string(i), "Service " + std::to_string(i), "/home/u/s.html");
    a.windowless = true;
    a.serviceName = "service-" + std::to_string(i);
    a.serviceStatus = "running";
    // Uneven heights: from 2 to 20 entries of activity.
    for (int e = 0; e < 2 + i % 19; ++e) {
      model::AppActivity entry =
          model::testing::ActivityOf("2024-01-02T03:0" + std::to_string(e % 10) + ":00Z", e % 2 ? "grant" : "files");
      entry.power = "notifications";
      entry.root = "/home/u/Documents";
      entry.reads = e;
      entry.writes = 1;
      a.activity.push_back(std::move(entry));
    }
    s.installedApps.push_back(std::move(a));
  }
  for (int i = 0; i < 100; ++i)
    s.pageGrants.push_back({.id = "p" + std::to_string(i), .name = "Page " + std::to_string(i),
                            .path = "/home/u/p.html", .answer = "allow"});
  show(s, false, 900);
  QQuickItem* scroller = item("scroller");
  ASSERT_NE(scroller, nullptr);
  // Every item under the window.
  const auto all = [&] {
    std::vector<QQuickItem*> out, todo{window->contentItem()};
    while (!todo.empty()) {
      out.push_back(todo.back());
      todo.pop_back();
      for (QQuickItem* c : out.back()->childItems()) todo.push_back(c);
    }
    return out;
  };
  const auto made = [&](const QString& prefix) {
    std::set<std::string> out;
    for (QQuickItem* i : all())
      if (i->objectName().startsWith(prefix) && testing::Shown(i)) out.insert(i->objectName().toStdString());
    return out;
  };
  // The rows made lie one below the other without gaps or overlaps, each
  // in the scroller's view or at most a little beyond it.
  const auto placed = [&] {
    std::vector<QRectF> cells;
    for (QQuickItem* i : all())
      if (i->objectName().endsWith("Cell") && testing::Shown(i))
        cells.push_back(i->mapRectToItem(scroller, QRectF(0, 0, i->width(), i->height())));
    ASSERT_FALSE(cells.empty());
    std::sort(cells.begin(), cells.end(), [](const QRectF& a, const QRectF& b) { return a.top() < b.top(); });
    for (size_t i = 1; i < cells.size(); ++i) EXPECT_NEAR(cells[i].top(), cells[i - 1].bottom(), 0.5) << i;
    for (const QRectF& c : cells) {
      EXPECT_GT(c.bottom(), -400);
      EXPECT_LT(c.top(), scroller->height() + 400);
    }
  };
  // The scroller at a fraction of the way down, at rest.
  const auto jump = [&](double fraction) {
    for (int i = 0; i < 20; ++i) {
      const double to = std::floor(
          std::max(0.0, scroller->property("contentHeight").toDouble() - scroller->height()) * fraction);
      if (scroller->property("contentY").toDouble() == to) break;
      scroller->setProperty("contentY", to);
      layout();
    }
  };

  const std::set<std::string> first = made("app-");
  EXPECT_TRUE(first.count("app-a0") && first.count("app-a5")) << first.size();
  EXPECT_FALSE(first.count("app-a299"));
  EXPECT_LT(first.size(), 40u);
  EXPECT_TRUE(made("page-").empty());
  EXPECT_TRUE(made("service-").empty());
  placed();

  // Half way down by the heights guessed for the rows not made yet.
  jump(0.5);
  EXPECT_FALSE(made("app-").count("app-a0"));
  EXPECT_TRUE(made("page-").empty());
  placed();

  jump(1);
  EXPECT_TRUE(made("page-").count("page-p99"));
  EXPECT_TRUE(made("app-").empty());
  EXPECT_LT(made("page-").size(), 40u);
  placed();
  QQuickItem* row = item("page-p99");
  ASSERT_NE(row, nullptr);
  const QRectF at = row->mapRectToItem(scroller, QRectF(0, 0, row->width(), row->height()));
  EXPECT_GE(at.top(), 0);
  EXPECT_LE(at.bottom(), scroller->height() + 1);

  // The renamed page is the row drawn before, changed.
  s.pageGrants[99].name = "Renamed";
  push(s);
  EXPECT_EQ(item("page-p99"), row);
  EXPECT_EQ(row->property("title").toString(), "Renamed");

  jump(0);
  EXPECT_TRUE(made("app-").count("app-a0"));
  EXPECT_TRUE(made("service-").empty());
  EXPECT_TRUE(made("page-").empty());
  placed();

  // Down to the end a step at a time, the steps of a dragged scroll bar.
  for (int i = 0; i < 400; ++i) {
    const double end = scroller->property("contentHeight").toDouble() - scroller->height();
    const double y = scroller->property("contentY").toDouble();
    if (y >= end) break;
    scroller->setProperty("contentY", std::min(end, y + 1500));
    layout();
  }
  EXPECT_TRUE(made("page-").count("page-p99"));
  placed();

  // Every row has been made once: half way down is among the services.
  jump(0.5);
  EXPECT_FALSE(made("service-").empty());
  EXPECT_LT(made("service-").size(), 10u);
  EXPECT_TRUE(made("app-").empty());
  EXPECT_TRUE(made("page-").empty());
  placed();
}

TEST_F(AppsPaneTest, PicturesOfThePaneLightAndDark) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const std::string scheme = dark ? "dark" : "light";
    model::HostSnapshot served = sample::SampleData::servedFolder();
    served.isSample = true;
    show(served, dark, 900);
    shoot("apps_pane_" + scheme);

    model::HostSnapshot running = served;
    AppsRunningFixture(running, kNow);
    AppsGrantsFixture(running);
    show(running, dark, 1500);
    shoot("apps_running_" + scheme);

    show(served, dark, 900);
    click(item("dangerSwitch"));
    ASSERT_NE(alertItem("alertAction"), nullptr);
    shoot("apps_danger_" + scheme);

    // The menu of a missing app, and its rename question.
    show(served, dark, 900);
    click(testing::Find(item("app-daily-journal"), "appMenu"));
    ASSERT_EQ(menuTexts().size(), 5u);
    shoot("apps_menu_" + scheme);
    key(Qt::Key_Escape);
    pick("daily-journal", "rename");
    ASSERT_NE(alertItem("alertField"), nullptr);
    shoot("apps_rename_" + scheme);
  }
}

}  // namespace
}  // namespace fernwick::app::screens
