// The General pane in the settings window offscreen over a scripted host:
// the dashboard's address as written, Open and Show again, the login
// switch and the appearance choice (each one "prefs.set", the control
// moving only with the next snapshot), the "Your name" card (set-up,
// refusal, account) and its note; the default-app card without a service
// and, under a desktop of its own with the real xdg-utils, over the app's
// desktop adapter. Light and dark PNGs of the pane are written beside the
// test.
#include <QImage>
#include <QSignalSpy>

#include "app/appmodel/app_identity.h"
#include "app/hostwire/host_action.h"
#include "app/platform/desktop_tools.h"
#include "app/platform/xdg_env_testing.h"
#include "app/platform/xdg_file_types.h"
#include "app/screens/settings/settings_testing.h"
#include "app/strings/build_names.h"
#include "lib/base/file_util.h"
#include "lib/base/process.h"

namespace fernwick::app::screens {
namespace {

using appmodel::HostAction;

class GeneralPaneTest : public testing::SettingsRig {
 protected:
  void show(const model::HostSnapshot& s, bool dark = false, int height = 900) {
    close();
    rig.host->push(s);
    rig.drain();
    ASSERT_TRUE(open("SettingsView { objectName: \"view\"; anchors.fill: parent; model: window.appModel; "
                     "pinned: '{\"pane\":{\"_0\":\"general\"}}' }",
                     840, height, dark));
    ASSERT_NE(item("fileTypeCard"), nullptr);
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
  void answerAll(const model::HostSnapshot& s) {
    while (!rig.host->waiting.empty()) {
      rig.host->answerDone(s);
      settle();
    }
  }
  // The segment of the appearance choice with that label.
  QQuickItem* segment(const QString& label) const {
    for (QQuickItem* i : testing::FindAll(item("appearance"), QString()))
      if (i->inherits("QQuickAbstractButton") && i->property("text").toString() == label) return i;
    return nullptr;
  }
  QString fileTypeSubtitle() const { return item("fileTypeRow")->property("subtitle").toString(); }
  QQuickItem* alertButton(const char* button) const {
    for (QQuickItem* b : testing::FindAll(window->contentItem(), QString::fromUtf8(button)))
      if (testing::Shown(b)) return b;
    return nullptr;
  }
  // Whether a text item on screen shows exactly t (also in a popup).
  bool showsText(const QString& t) const {
    for (QQuickItem* i : testing::FindAll(window->contentItem(), QString()))
      if (i->inherits("QQuickText") && testing::Shown(i) && i->property("text").toString() == t) return true;
    return false;
  }
  void type(const QString& t) {
    QQuickItem* field = item("nameField");
    ASSERT_NE(field, nullptr);
    field->forceActiveFocus();
    settle();
    for (QChar ch : t) {
      QTest::sendKeyEvent(QTest::Press, window.get(), Qt::Key_unknown, QString(ch), {});
      QTest::sendKeyEvent(QTest::Release, window.get(), Qt::Key_unknown, QString(ch), {});
    }
    settle();
  }
};

model::HostSnapshot Everyday() {
  model::HostSnapshot s;
  s.host.dashboardURL = "http://fernwick.localhost:4545/";
  return s;
}

TEST_F(GeneralPaneTest, TheDashboardsAddressIsShownWithoutSchemeAndTrailingSlashes) {
  const struct {
    bool sample;
    const char* url;
    const char* shown;
  } cases[] = {
      {false, "http://x.localhost:1212//", "x.localhost:1212"},
      {false, "https://x.localhost:1212//", "x.localhost:1212"},
      {false, "http://https://x.localhost/", "https://x.localhost"},
      {false, "x.localhost:1212", "x.localhost:1212"},
      {true, "http://elsewhere:9/", FW_APP_DASHBOARD_HOST ":1212"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    model::HostSnapshot s = Everyday();
    s.isSample = c.sample;
    s.host.dashboardURL = c.url;
    show(s);
    EXPECT_EQ(text("dashboardAddress"), c.shown);
  }
  QSignalSpy dashboard(item("view"), SIGNAL(openDashboard()));
  QSignalSpy welcome(item("view"), SIGNAL(showWelcome()));
  click(item("openDashboard"));
  click(item("showWelcome"));
  EXPECT_EQ(dashboard.size(), 1);
  EXPECT_EQ(welcome.size(), 1);
  EXPECT_TRUE(rig.host->performed.empty());
}

TEST_F(GeneralPaneTest, LoginAndAppearanceAreOnePrefsSetEachAndMoveWithTheSnapshot) {
  show(Everyday());
  ASSERT_NE(segment("Dark"), nullptr);
  EXPECT_EQ(item("appearance")->property("selection").toString(), "system");
  click(segment("Dark"));
  EXPECT_EQ(bodies(),
            (std::vector<std::string>{R"({"args":{"key":"appearance","value":"dark"},"id":"A1","type":"prefs.set"})"}));
  EXPECT_EQ(item("appearance")->property("selection").toString(), "system");
  model::HostSnapshot dark = Everyday();
  dark.preferences.appearance = model::Appearance::dark;
  answerAll(dark);
  EXPECT_EQ(item("appearance")->property("selection").toString(), "dark");

  rig.host->performed.clear();
  EXPECT_FALSE(item("loginSwitch")->property("checked").toBool());
  click(item("loginSwitch"));
  EXPECT_EQ(bodies(),
            (std::vector<std::string>{R"({"args":{"key":"openAtLogin","value":true},"id":"A1","type":"prefs.set"})"}));
  EXPECT_FALSE(item("loginSwitch")->property("checked").toBool());
  dark.preferences.openAtLogin = true;
  answerAll(dark);
  EXPECT_TRUE(item("loginSwitch")->property("checked").toBool());
  // Whoever changes the preference, the controls follow.
  model::HostSnapshot light = dark;
  light.preferences.appearance = model::Appearance::light;
  light.preferences.openAtLogin = false;
  push(light);
  EXPECT_EQ(item("appearance")->property("selection").toString(), "light");
  EXPECT_FALSE(item("loginSwitch")->property("checked").toBool());
}

TEST_F(GeneralPaneTest, TurningTheNameOnOverABlankNameSetsItUpFirst) {
  model::HostSnapshot s = Everyday();
  s.preferences.yourName = "  ";
  show(s);
  EXPECT_FALSE(shown("nameRow"));
  EXPECT_EQ(text("nameNote"), "Shown in HTML files that support showing your name beside your edits and comments.");
  click(item("nameSwitch"));
  EXPECT_TRUE(rig.host->performed.empty());
  EXPECT_TRUE(shown("nameRow"));
  EXPECT_TRUE(item("nameSwitch")->property("checked").toBool());
  EXPECT_EQ(text("nameNote"), "Saved in supported HTML files beside your edits and comments, and visible when shared.");
  EXPECT_EQ(item("nameField")->width(), 220);

  // Spaces send nothing; "A" stores the name, then turns its use on. A
  // refusal of the second shows under the field in the danger colour.
  type(QStringLiteral("  "));
  EXPECT_TRUE(rig.host->performed.empty());
  item("nameField")->setProperty("text", QString());
  type(QStringLiteral("A"));
  ASSERT_EQ(bodies().size(), 1u);
  EXPECT_EQ(bodies()[0], R"({"args":{"key":"yourName","value":"A"},"id":"A1","type":"prefs.set"})");
  model::HostSnapshot named = s;
  named.preferences.yourName = "A";
  rig.host->answerDone(named);
  settle();
  ASSERT_EQ(bodies().size(), 2u);
  EXPECT_EQ(bodies()[1], R"({"args":{"key":"useName","value":true},"id":"A1","type":"prefs.set"})");
  rig.host->answerRefused("prefs_locked", "Names cannot be changed now.");
  settle();
  EXPECT_TRUE(shown("nameProblem"));
  EXPECT_EQ(text("nameProblem"), "Names cannot be changed now.");
  const auto danger = item("nameProblem")->property("color").value<QColor>();
  QQmlComponent probe(&engine);
  probe.setData("import QtQuick\nimport Tessel\nQtObject { property color c: Tessel.palette.danger }", QUrl());
  std::unique_ptr<QObject> palette(probe.create());
  ASSERT_NE(palette, nullptr) << probe.errorString().toStdString();
  EXPECT_EQ(danger, palette->property("c").value<QColor>());
  EXPECT_TRUE(shown("nameRow"));
}

TEST_F(GeneralPaneTest, AConnectedAccountsNameShowsWithTheLinkOnlyOnTheSample) {
  for (bool sample : {false, true}) {
    SCOPED_TRACE(sample);
    model::HostSnapshot s = Everyday();
    s.isSample = sample;
    s.preferences.useName = true;
    s.preferences.yourName = "Ada";
    s.sync.connected = true;
    s.sync.fullName = "Ada Lovelace";
    show(s);
    EXPECT_TRUE(shown("accountRow"));
    EXPECT_FALSE(shown("nameRow"));
    EXPECT_EQ(item("accountRow")->property("title").toString(), "Ada Lovelace");
    EXPECT_EQ(item("accountRow")->property("subtitle").toString(), "Your Corvanta name");
    EXPECT_EQ(shown("changeOnAccount"), sample);
    if (sample) {
      click(item("changeOnAccount"));
      EXPECT_EQ(rig.model->note(), "Build 1: this would open your Corvanta profile.");
    }
  }
}

TEST_F(GeneralPaneTest, WithoutAServiceTheSamplesSwitchMovesAloneAndALiveOneIsOff) {
  model::HostSnapshot s = Everyday();
  s.isSample = true;
  show(s);
  EXPECT_TRUE(item("fileTypeSwitch")->property("checked").toBool());
  EXPECT_TRUE(item("fileTypeSwitch")->isEnabled());
  EXPECT_FALSE(shown("fileTypeDot"));
  EXPECT_EQ(fileTypeSubtitle(),
            "Double-click any .fernwick file to open it in your browser and save changes back to disk.");
  click(item("fileTypeSwitch"));
  ASSERT_NE(alertButton("alertCancel"), nullptr);
  EXPECT_TRUE(showsText("Stop opening .fernwick files with Fernwick?"));
  EXPECT_EQ(alertButton("alertCancel")->property("text").toString(), "Cancel");
  click(alertButton("alertCancel"));
  EXPECT_TRUE(item("fileTypeSwitch")->property("checked").toBool());
  click(item("fileTypeSwitch"));
  ASSERT_NE(alertButton("alertAction"), nullptr);
  EXPECT_EQ(alertButton("alertAction")->property("text").toString(), "Stop opening");
  click(alertButton("alertAction"));
  EXPECT_FALSE(item("fileTypeSwitch")->property("checked").toBool());
  EXPECT_TRUE(shown("fileTypeDot"));
  EXPECT_EQ(fileTypeSubtitle(), "Fernwick is not currently the default app for .fernwick files.");
  click(item("fileTypeSwitch"));
  EXPECT_TRUE(item("fileTypeSwitch")->property("checked").toBool());
  click(item("fileTypeSwitch"));
  click(alertButton("alertAction"));
  EXPECT_FALSE(item("fileTypeSwitch")->property("checked").toBool());
  // Showing the pane again starts from this app.
  show(s);
  EXPECT_TRUE(item("fileTypeSwitch")->property("checked").toBool());
  EXPECT_TRUE(rig.host->performed.empty());

  show(Everyday());
  EXPECT_FALSE(item("fileTypeSwitch")->isEnabled());
  EXPECT_TRUE(item("fileTypeSwitch")->property("checked").toBool());
}

bool HaveDesktopTools(std::string* missing) {
  for (const char* tool : {"xdg-mime", "xdg-settings", "update-mime-database", "update-desktop-database",
                           "mimetype", "desktop-file-validate"}) {
    if (!base::LookPath(tool)) {
      *missing = tool;
      return false;
    }
  }
  return true;
}

std::string Default() {
  return platform::RunDesktopTool({"xdg-mime", "query", "default", "application/x-fernwick"}).value_or("<failed>");
}

TEST_F(GeneralPaneTest, TheDefaultAppCardOverTheDesktopsOwnDefaults) {
  std::string missing;
  if (!HaveDesktopTools(&missing)) GTEST_SKIP() << missing << " is not installed (xdg-utils and friends)";
  platform::TempDesktop desktop;
  const std::string program = *base::ReadLink("/proc/self/exe");
  const std::string build = appmodel::AppIdentity::builtBundleID();
  desktop.SystemEntry("viewer.desktop", "[Desktop Entry]\nType=Application\nName=Viewer\nExec=/bin/true %F\n"
                                        "MimeType=application/x-fernwick;\n");
  desktop.SystemEntry("testbrowser.desktop", "[Desktop Entry]\nType=Application\nName=Test Browser\nExec=/bin/true %U\n"
                                             "MimeType=x-scheme-handler/https;x-scheme-handler/http;text/html;\n");
  ASSERT_TRUE(platform::RunDesktopTool({"xdg-mime", "default", "viewer.desktop", "application/x-fernwick"}));
  ASSERT_TRUE(platform::RunDesktopTool({"xdg-settings", "set", "default-web-browser", "testbrowser.desktop"}));
  ASSERT_EQ(Default(), "viewer.desktop");
  rig.model->setFileTypes(std::make_shared<platform::XdgFileTypes>(rig.loop, program, build));
  show(Everyday());
  auto settled = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 600 && !done(); ++i) {
      QTest::qWait(100);
      settle();
    }
    return done();
  };

  EXPECT_TRUE(shown("fileTypeDot"));
  EXPECT_EQ(item("fileTypeDot")->property("kind").toString(), "amber");
  EXPECT_EQ(fileTypeSubtitle(), "Currently opens in Viewer. Turn on to make Fernwick the default.");
  EXPECT_FALSE(item("fileTypeSwitch")->property("checked").toBool());

  click(item("fileTypeSwitch"));
  ASSERT_TRUE(settled([&] { return item("fileTypeSwitch")->property("checked").toBool(); })) << rig.model->note().value_or("");
  EXPECT_EQ(Default(), build + ".desktop");
  EXPECT_FALSE(shown("fileTypeDot"));
  EXPECT_TRUE(fileTypeSubtitle().startsWith("Double-click any .fernwick file to open it in your browser"));

  click(item("fileTypeSwitch"));
  ASSERT_NE(alertButton("alertAction"), nullptr);
  EXPECT_TRUE(showsText("Stop opening .fernwick files with Fernwick?"));
  click(alertButton("alertCancel"));
  EXPECT_EQ(Default(), build + ".desktop");
  EXPECT_TRUE(item("fileTypeSwitch")->property("checked").toBool());

  click(item("fileTypeSwitch"));
  click(alertButton("alertAction"));
  ASSERT_TRUE(settled([&] { return !item("fileTypeSwitch")->property("checked").toBool(); }))
      << rig.model->note().value_or("");
  EXPECT_EQ(Default(), "testbrowser.desktop");
  EXPECT_EQ(fileTypeSubtitle(), "Currently opens in Test Browser. Turn on to make Fernwick the default.");
  EXPECT_TRUE(rig.host->performed.empty());
  rig.model->setFileTypes(nullptr);
}

TEST_F(GeneralPaneTest, PicturesOfThePane) {
  for (bool dark : {false, true}) {
    model::HostSnapshot s = Everyday();
    s.preferences.useName = true;
    s.preferences.yourName = "Ada";
    s.preferences.appearance = model::Appearance::system;
    show(s, dark, 940);
    const std::string file = std::string(FW_SHOTS_DIR) + "/settings-general-" + (dark ? "dark" : "light") + ".png";
    QImage image = window->grabWindow();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(QString::fromStdString(file), "PNG")) << file;
  }
}

}  // namespace
}  // namespace fernwick::app::screens
