// The Advanced pane in the settings window offscreen over a scripted host:
// the port, the service's state and its Restart, the sample's storage
// group and the log rows; the Works offline card's size field, modes,
// limits and media switches (each change the whole policy, built on one
// still queued or running), the questions before turning copies off and
// clearing them, the usage row, and the card when the cache folder is
// missing. Light and dark PNGs of the card in full mode with limits on and
// a range message are written beside the test.
#include <QImage>

#include "app/hostwire/host_action.h"
#include "app/screens/settings/settings_testing.h"

namespace fernwick::app::screens {
namespace {

using appmodel::HostAction;

model::HostSnapshot Live() {
  model::HostSnapshot s;
  s.host.port = 4545;
  s.host.service = "running";
  s.offline = {.available = true, .bytes = 48'200'000, .files = 213};
  s.preferences.offlineCopies = true;
  return s;
}

class AdvancedPaneTest : public testing::SettingsRig {
 protected:
  void show(const model::HostSnapshot& s, bool dark = false) {
    close();
    rig.host->push(s);
    rig.drain();
    ASSERT_TRUE(open("SettingsView { objectName: \"view\"; anchors.fill: parent; model: window.appModel; "
                     "pinned: '{\"pane\":{\"_0\":\"advanced\"}}' }",
                     840, 1400, dark));
    ASSERT_NE(item("offlineCard"), nullptr);
  }
  QQuickItem* item(const char* name) const { return find(QString::fromUtf8(name)); }
  QString text(const char* name) const {
    QQuickItem* i = item(name);
    return i ? i->property("text").toString() : QStringLiteral("<none>");
  }
  bool shown(const char* name) const { return testing::Shown(item(name)); }
  std::vector<std::string> bodies() const {
    std::vector<std::string> out;
    for (const HostAction& a : rig.host->performed) out.push_back(*hostwire::body("A1", *hostwire::wire(a)));
    return out;
  }
  // The policies sent, in order.
  std::vector<model::OfflinePolicy> policies() const {
    std::vector<model::OfflinePolicy> out;
    for (const HostAction& a : rig.host->performed)
      if (const auto* p = std::get_if<HostAction::setOfflinePolicy>(&a.value)) out.push_back(p->value);
    return out;
  }
  // Answers every waiting action with the snapshot.
  void answerAll(const model::HostSnapshot& s) {
    while (!rig.host->waiting.empty()) {
      rig.host->answerDone(s);
      settle();
    }
  }
  void retype(const QString& t) {
    QQuickItem* field = item("limitField");
    ASSERT_NE(field, nullptr);
    field->forceActiveFocus();
    settle();
    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_Backspace);
    type(t);
  }
  // Presses a switch as the person does.
  void toggle(const char* name) { click(item(name)); }
  QQuickItem* alertButton(const char* alert, const char* button) {
    QQuickItem* overlay = window->contentItem();  // the popups' overlay is in it
    for (QQuickItem* b : testing::FindAll(overlay, QString::fromUtf8(button)))
      for (QQuickItem* up = b; up; up = up->parentItem())
        if (up->objectName() == QString::fromUtf8("alertBox") && testing::Shown(b)) {
          (void)alert;
          return b;
        }
    return nullptr;
  }
};

model::HostSnapshot FullLimited() {
  model::HostSnapshot s = Live();
  s.preferences.offlinePolicy.mode = model::OfflineMode::full;
  s.preferences.offlinePolicy.limited = true;
  return s;
}

TEST_F(AdvancedPaneTest, ThePortTheServiceTheStorageAndTheLogsFollowTheSnapshot) {
  struct Case {
    const char* what;
    bool sample;
    std::string service;
    std::map<std::string, bool> can;
    bool everOn;
    const char* port;
    const char* dot;
    const char* state;
    bool restart;
    bool changePort;
  };
  const std::vector<Case> cases = {
      {"sample", true, "failed", {{"service.restart", true}, {"host.setPort", false}}, false, "1212", "green", "Running",
       false, true},
      {"running", false, "running", {}, false, "4545", "green", "Running", false, true},
      {"restarting", false, "restarting", {}, false, "4545", "amber", "Starting", false, true},
      {"starting", false, "starting", {}, true, "4545", "amber", "Starting", false, true},
      {"failed", false, "failed", {{"service.restart", true}}, false, "4545", "red", "Stopped", true, true},
      {"failed, no restart", false, "failed", {{"service.restart", false}}, false, "4545", "red", "Stopped", false, true},
      {"empty", false, "", {}, false, "4545", "muted", "Not running", false, true},
      {"other word", false, "Running", {{"host.setPort", false}}, false, "4545", "muted", "Not running", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    model::HostSnapshot s = Live();
    s.isSample = c.sample;
    s.host.service = c.service;
    s.host.can = c.can;
    s.sync.everOn = c.everOn;
    show(s);
    EXPECT_EQ(text("port"), c.port);
    EXPECT_EQ(item("serviceDot")->property("kind").toString(), c.dot);
    EXPECT_EQ(text("serviceText"), c.state);
    EXPECT_EQ(shown("restart"), c.restart);
    EXPECT_EQ(item("changePort")->isEnabled(), c.changePort);
    EXPECT_EQ(shown("storageCard"), c.sample);
    EXPECT_EQ(shown("storageTitle"), c.sample);
    EXPECT_EQ(shown("syncLogRow"), c.everOn);
  }

  // The sample's storage rows and their notes.
  model::HostSnapshot s = Live();
  s.isSample = true;
  show(s);
  std::vector<std::string> texts;
  for (QQuickItem* t : testing::FindAll(item("storageCard"), QString()))
    if (t->inherits("QQuickText") && testing::Shown(t)) texts.push_back(t->property("text").toString().toStdString());
  EXPECT_EQ(text("storageTitle"), "Storage");
  for (const char* want : {"240 MB", "1.2 GB"}) {
    bool found = false;
    for (const std::string& t : texts) found = found || t == want;
    EXPECT_TRUE(found) << want;
  }
  const std::vector<QQuickItem*> finder = testing::FindAll(item("storageCard"), "showInFileManager");
  ASSERT_EQ(finder.size(), 2u);
  EXPECT_EQ(finder[0]->property("text").toString(), "Show in your file manager");
  QQuickItem* versions = finder[0];
  for (QQuickItem* b : finder)
    if (rect(b).y() < rect(versions).y()) versions = b;
  click(versions);
  ASSERT_TRUE(rig.model->note().has_value());
  EXPECT_EQ(*rig.model->note(), "Build 1: this would show the versions folder in your file manager.");
  EXPECT_TRUE(rig.host->performed.empty());
}

TEST_F(AdvancedPaneTest, RestartChangePortAndTheLogButtonsAct) {
  model::HostSnapshot s = Live();
  s.host.service = "failed";
  s.host.can = {{"service.restart", true}, {"app.revealLog", true}};
  s.sync.everOn = true;
  show(s);
  click(item("restart"));
  click(item("showAppLog"));
  click(item("showSyncLog"));
  EXPECT_EQ(bodies(), (std::vector<std::string>{R"({"id":"A1","type":"service.restart"})",
                                                R"({"id":"A1","type":"app.revealLog"})",
                                                R"({"id":"A1","type":"sync.revealLog"})"}));
  click(item("changePort"));
  EXPECT_EQ(rig.model->sheet(), model::PreviewSheet::changePort());
  EXPECT_EQ(bodies().size(), 3u);

  s.host.can = {{"app.revealLog", false}};
  show(s);
  EXPECT_FALSE(item("showAppLog")->isEnabled());
  EXPECT_TRUE(item("showSyncLog")->isEnabled());
}

TEST_F(AdvancedPaneTest, TheSizeLimitIsSentOnlyWhenItParses) {
  show(FullLimited());
  retype(" 1,024 ");
  key(Qt::Key_Return);
  ASSERT_EQ(bodies().size(), 1u);
  EXPECT_EQ(bodies()[0],
            R"({"args":{"key":"offlinePolicy","value":{"audio":true,"images":true,"limitMB":1024,"limited":true,)"
            R"("mode":"full","space":"500mb","video":true}},"id":"A1","type":"prefs.set"})");
  // Queued or running, the card shows the new limit at once.
  EXPECT_EQ(text("limitField"), "1024");
  model::HostSnapshot now = FullLimited();
  now.preferences.offlinePolicy.limitMB = 1024;
  answerAll(now);
  EXPECT_EQ(text("limitField"), "1024");

  const QString range = "Use 50 MB or more, or leave empty for no limit.";
  for (const QString& bad : {QString("49"), QString("16777217"), QString("-50"), QString("+50"), QString("5 0"),
                             QString("50MB"), QString("1.5"), QString(",,,"), QString::fromUtf8("\u0665\u0660")}) {
    SCOPED_TRACE(bad.toStdString());
    retype(bad);
    EXPECT_FALSE(shown("limitProblem"));  // nothing is judged while typing
    key(Qt::Key_Return);
    EXPECT_TRUE(shown("limitProblem"));
    EXPECT_EQ(text("limitProblem"), range);
    EXPECT_EQ(text("limitField"), "1024");  // back to the shown value
  }
  EXPECT_EQ(bodies().size(), 1u);

  // An edit takes the message away.
  retype("7");
  EXPECT_FALSE(shown("limitProblem"));

  struct Good {
    QString typed;
    int64_t sent;
    QString shows;
  };
  for (const Good& g : {Good{"16777216", 16777216, "16777216"}, Good{"0050", 50, "50"}, Good{"", 0, ""}}) {
    SCOPED_TRACE(g.typed.toStdString());
    const size_t before = policies().size();
    retype(g.typed);
    key(Qt::Key_Return);
    ASSERT_EQ(policies().size(), before + 1);
    EXPECT_EQ(policies().back().limitMB, g.sent);
    EXPECT_FALSE(shown("limitProblem"));
    now.preferences.offlinePolicy.limitMB = g.sent;
    answerAll(now);
    EXPECT_EQ(text("limitField"), g.shows);
  }
  // Empty shows the placeholder.
  EXPECT_EQ(item("limitField")->property("placeholderText").toString(), "Unlimited");

  // The current value sends nothing.
  const size_t before = policies().size();
  retype("1");
  retype("");
  key(Qt::Key_Return);
  EXPECT_EQ(policies().size(), before);
  EXPECT_FALSE(shown("limitProblem"));
}

TEST_F(AdvancedPaneTest, LeavingTheFieldOrThePaneCommitsTheDraft) {
  show(FullLimited());
  retype("300");
  EXPECT_TRUE(policies().empty());
  item("offlineSwitch")->forceActiveFocus();  // focus goes elsewhere
  settle();
  ASSERT_EQ(policies().size(), 1u);
  EXPECT_EQ(policies()[0].limitMB, 300);
  model::HostSnapshot now = FullLimited();
  now.preferences.offlinePolicy.limitMB = 300;
  answerAll(now);

  retype("400");
  EXPECT_EQ(policies().size(), 1u);
  // The route moves to General: the pane goes, its draft is committed.
  QMetaObject::invokeMethod(item("view"), [this] { item("view")->setProperty("pinned", R"({"pane":{"_0":"general"}})"); });
  settle();
  ASSERT_EQ(item("offlineCard"), nullptr);
  ASSERT_EQ(policies().size(), 2u);
  EXPECT_EQ(policies()[1].limitMB, 400);
}

TEST_F(AdvancedPaneTest, ModesAndLimitsSendTheWholePolicyBuiltOnTheOneStillPending) {
  model::HostSnapshot s = Live();
  s.preferences.offlinePolicy.limitMB = 700;
  s.preferences.offlinePolicy.video = false;
  show(s);
  EXPECT_TRUE(shown("defaultChoice.settings"));
  EXPECT_FALSE(shown("fullChoice.settings"));
  // The selected header does nothing.
  click(item("defaultChoice.header"));
  EXPECT_TRUE(policies().empty());

  // A space segment.
  QQuickItem* picker = item("spacePicker");
  QMetaObject::invokeMethod(picker, [picker] { picker->setProperty("selection", "2gb"); });
  settle();
  ASSERT_EQ(policies().size(), 1u);
  model::OfflinePolicy want = s.preferences.offlinePolicy;
  want.space = model::OfflineSpace::gb2;
  EXPECT_EQ(policies()[0], want);
  answerAll([&] {
    model::HostSnapshot n = s;
    n.preferences.offlinePolicy = want;
    return n;
  }());
  s.preferences.offlinePolicy = want;

  // Fully offline, then Set limits before the core answers: the second is
  // built on the first, and the card shows both.
  click(item("fullChoice.header"));
  ASSERT_EQ(policies().size(), 2u);
  want.mode = model::OfflineMode::full;
  EXPECT_EQ(policies()[1], want);
  EXPECT_TRUE(shown("fullChoice.settings"));
  toggle("limitsSwitch");
  want.limited = true;
  // The second waits in the slot behind the first; the card shows it.
  EXPECT_TRUE(item("limitsSwitch")->property("checked").toBool());
  EXPECT_TRUE(shown("fullChoice.settings"));
  EXPECT_TRUE(shown("limitField"));
  EXPECT_EQ(text("limitField"), "700");
  EXPECT_FALSE(item("media.video")->property("checked").toBool());
  rig.host->answerDone(s);  // the core answers the first with the old state
  settle();
  ASSERT_EQ(policies().size(), 3u);
  EXPECT_EQ(policies()[2], want);
  EXPECT_TRUE(item("limitsSwitch")->property("checked").toBool());
  model::HostSnapshot full = s;
  full.preferences.offlinePolicy = want;
  answerAll(full);

  // A media switch changes only its flag.
  toggle("media.video");
  want.video = true;
  ASSERT_EQ(policies().size(), 4u);
  EXPECT_EQ(policies()[3], want);
  full.preferences.offlinePolicy = want;
  answerAll(full);

  // The selected mode keeps a draft; the other drops it and its message.
  retype("12");
  click(item("fullChoice.header"));
  EXPECT_EQ(text("limitField"), "12");
  EXPECT_EQ(policies().size(), 4u);
  key(Qt::Key_Return);
  EXPECT_TRUE(shown("limitProblem"));
  retype("900");
  click(item("defaultChoice.header"));
  ASSERT_EQ(policies().size(), 5u);
  model::OfflinePolicy back = want;
  back.mode = model::OfflineMode::default_;
  EXPECT_EQ(policies()[4], back);  // the draft went with the mode change
  EXPECT_FALSE(shown("limitProblem"));
  answerAll(full);

  // Limits off keeps the media flags and the limit.
  toggle("limitsSwitch");
  model::OfflinePolicy off = want;
  off.limited = false;
  ASSERT_EQ(policies().size(), 6u);
  EXPECT_EQ(policies()[5], off);
  EXPECT_FALSE(shown("limitField"));
}

TEST_F(AdvancedPaneTest, TurningOffAndClearingAskFirst) {
  show(Live());
  EXPECT_EQ(item("usageRow")->property("title").toString(), "48.2 MB in 213 files");
  toggle("offlineSwitch");
  EXPECT_TRUE(rig.host->performed.empty());
  EXPECT_TRUE(item("offlineSwitch")->property("checked").toBool());
  QQuickItem* cancel = alertButton("offAlert", "alertCancel");
  ASSERT_NE(cancel, nullptr);
  click(cancel);
  EXPECT_TRUE(rig.host->performed.empty());
  EXPECT_EQ(alertButton("offAlert", "alertCancel"), nullptr);

  toggle("offlineSwitch");
  QQuickItem* off = alertButton("offAlert", "alertAction");
  ASSERT_NE(off, nullptr);
  EXPECT_EQ(off->property("text").toString(), "Turn off");
  click(off);
  EXPECT_EQ(bodies(), (std::vector<std::string>{
                          R"({"args":{"key":"offlineCopies","value":false},"id":"A1","type":"prefs.set"})"}));
  // Pending, the card shows it off at once.
  EXPECT_FALSE(item("offlineSwitch")->property("checked").toBool());
  EXPECT_FALSE(shown("usageRow"));
  model::HostSnapshot s = Live();
  s.preferences.offlineCopies = false;
  answerAll(s);

  // On never asks.
  toggle("offlineSwitch");
  ASSERT_EQ(bodies().size(), 2u);
  EXPECT_EQ(bodies()[1], R"({"args":{"key":"offlineCopies","value":true},"id":"A1","type":"prefs.set"})");
  EXPECT_EQ(alertButton("offAlert", "alertCancel"), nullptr);
  answerAll(Live());

  // Clearing.
  click(item("clearCopies"));
  QQuickItem* clear = alertButton("clearAlert", "alertAction");
  ASSERT_NE(clear, nullptr);
  EXPECT_EQ(clear->property("text").toString(), "Clear copies");
  click(clear);
  ASSERT_EQ(bodies().size(), 3u);
  EXPECT_EQ(bodies()[2], R"({"id":"A1","type":"offline.clear"})");
}

TEST_F(AdvancedPaneTest, TheUsageRowAndAMissingCacheFolder) {
  model::HostSnapshot s = Live();
  s.offline = {.available = true, .bytes = 0, .files = 0};
  show(s);
  EXPECT_EQ(item("usageRow")->property("title").toString(), "No offline copies yet");
  EXPECT_FALSE(item("clearCopies")->isEnabled());

  s.offline = {.available = true, .bytes = 1500, .files = 1};
  show(s);
  EXPECT_TRUE(item("usageRow")->property("title").toString().endsWith(" in 1 file"));
  EXPECT_TRUE(item("clearCopies")->isEnabled());
  s.host.can = {{"offline.clear", false}};
  show(s);
  EXPECT_FALSE(item("clearCopies")->isEnabled());
  s.host.can = {{"prefs.set", false}};
  show(s);
  EXPECT_FALSE(item("offlineSwitch")->isEnabled());
  EXPECT_FALSE(item("defaultChoice.header")->isEnabled());
  EXPECT_FALSE(item("spacePicker")->isEnabled());

  s.host.can = {};
  s.offline = {.available = false, .bytes = 1500, .files = 1};
  show(s);
  EXPECT_FALSE(item("offlineSwitch")->isEnabled());
  EXPECT_FALSE(shown("defaultChoice"));
  EXPECT_FALSE(shown("fullChoice"));
  EXPECT_FALSE(shown("usageRow"));
  EXPECT_EQ(text("offlineNote"),
            "Fernwick could not open its cache folder on this computer, so offline copies are unavailable right now.");

  // The sample allows all whatever the map says; clearing still needs a copy.
  s.isSample = true;
  s.host.can = {{"prefs.set", false}, {"offline.clear", false}};
  s.offline = {.available = false, .bytes = 0, .files = 0};
  show(s);
  EXPECT_TRUE(item("offlineSwitch")->isEnabled());
  EXPECT_TRUE(shown("defaultChoice"));
  EXPECT_FALSE(item("clearCopies")->isEnabled());
  EXPECT_TRUE(text("offlineNote").startsWith("Copies stay on this computer"));
}

TEST_F(AdvancedPaneTest, ShotsLightAndDark) {
  for (bool dark : {false, true}) {
    show(FullLimited(), dark);
    retype("49");
    key(Qt::Key_Return);
    ASSERT_TRUE(shown("limitProblem"));
    window->resize(840, 1180);
    settle();
    const std::string file = std::string(FW_SHOTS_DIR) + "/settings-advanced-" + (dark ? "dark" : "light") + ".png";
    QImage image = window->grabWindow();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(QString::fromStdString(file), "PNG")) << file;
  }
}

}  // namespace
}  // namespace fernwick::app::screens
