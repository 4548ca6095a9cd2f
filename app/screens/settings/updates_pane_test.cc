// The Updates pane in the settings window offscreen over a scripted host and
// a scripted update coordinator: the status row the coordinator's state and
// the running version choose (with its tile, its control and the restart
// note), its redraw when the coordinator reports a change, the calls of
// Restart to update and Check now, the automatic-updates switch (the core's
// preference first, the coordinator only once started) and the changelog's
// address. Light and dark PNGs of the ready row are written beside the test.
#include <QImage>
#include <QSignalSpy>

#include "app/appmodel/update_coordinator.h"
#include "app/hostwire/host_action.h"
#include "app/loop/loop.h"
#include "app/screens/settings/settings_testing.h"
#include "app/strings/setting_texts.h"

namespace fernwick::app::screens {
namespace {

using appmodel::HostAction;

class ScriptedUpdater : public appmodel::UpdateCoordinator {
 public:
  bool checking() const override { return checking_; }
  std::optional<std::string> prepared() const override { return prepared_; }
  std::optional<std::string> downloading() const override { return downloading_; }
  bool started() const override { return started_; }
  std::optional<loop::Time> checkedAt() const override { return checkedAt_; }
  std::optional<loop::Time> failedAt() const override { return failedAt_; }
  bool isTranslocatedOrReadOnly() const override { return movable_; }
  void checkNow() override { ++checks; }
  void restartToUpdate() override { ++restarts; }
  void setAutomatic(bool on) override { automatic.push_back(on); }

  bool checking_ = false, started_ = false, movable_ = false;
  std::optional<std::string> prepared_, downloading_;
  std::optional<loop::Time> checkedAt_, failedAt_;
  int checks = 0, restarts = 0;
  std::vector<bool> automatic;
};

// The coordinator's state of a case; ages in seconds before now.
struct Scripted {
  bool started = false, checking = false, movable = false;
  std::optional<std::string> prepared, downloading;
  std::optional<double> checkedAgo, failedAgo;
};

class UpdatesPaneTest : public testing::SettingsRig {
 protected:
  // The pane over s with the coordinator u (none: no coordinator).
  void show(model::HostSnapshot s, std::optional<Scripted> u, bool dark = false) {
    close();
    if (u) {
      updater = std::make_shared<ScriptedUpdater>();
      script(*u);
      rig.model->setUpdater(updater);
    } else {
      updater.reset();
      rig.model->setUpdater(nullptr);
    }
    rig.host->push(s);
    rig.drain();
    ASSERT_TRUE(open("SettingsView { objectName: \"view\"; anchors.fill: parent; model: window.appModel; "
                     "pinned: '{\"pane\":{\"_0\":\"updates\"}}' }",
                     840, 560, dark));
    ASSERT_NE(item("statusRow"), nullptr);
  }
  void script(const Scripted& u) {
    const loop::Time now = rig.loop.Now();
    auto at = [now](std::optional<double> ago) -> std::optional<loop::Time> {
      if (!ago) return std::nullopt;
      return now - std::chrono::duration_cast<loop::Duration>(std::chrono::duration<double>(*ago));
    };
    updater->started_ = u.started;
    updater->checking_ = u.checking;
    updater->movable_ = u.movable;
    updater->prepared_ = u.prepared;
    updater->downloading_ = u.downloading;
    updater->checkedAt_ = at(u.checkedAgo);
    updater->failedAt_ = at(u.failedAgo);
  }
  QQuickItem* item(const char* name) const { return find(QString::fromUtf8(name)); }
  bool shown(const char* name) const { return testing::Shown(item(name)); }
  QString title() const { return item("statusRow")->property("title").toString(); }
  QString subtitle() const { return item("statusRow")->property("subtitle").toString(); }
  std::vector<std::string> bodies() const {
    std::vector<std::string> out;
    for (const HostAction& a : rig.host->performed) out.push_back(*hostwire::body("A1", *hostwire::wire(a)));
    return out;
  }

  std::shared_ptr<ScriptedUpdater> updater;
};

model::HostSnapshot At(std::string current, bool sample = false) {
  model::HostSnapshot s;
  s.isSample = sample;
  s.update.current = std::move(current);
  return s;
}

TEST_F(UpdatesPaneTest, TheStatusRowFollowsTheFirstRuleThatHolds) {
  struct Case {
    const char* what;
    std::optional<Scripted> updater;
    bool sample;
    std::string current;
    const char* title;
    const char* subtitle;
    const char* tint;
    const char* symbol;
    const char* control;  // "restartToUpdate", "checkNow", "updateSpinner" or ""
    bool enabled;
  };
  const char* off = "Automatic updates are off for this build";
  const char* latest = "You're on the latest version";
  const std::vector<Case> cases = {
      {"prepared and downloading", Scripted{.started = true, .prepared = "2.4.0", .downloading = "2.5.0"}, false,
       "2.3.0", "Fernwick 2.4 is ready", "You have 2.3 \u00b7 Downloaded and ready to install", "jade",
       "arrow.down.circle", "restartToUpdate", true},
      {"downloading", Scripted{.started = true, .checking = true, .downloading = "2.4.0"}, false, "2.3.0",
       "Downloading Fernwick 2.4\u2026", "You have Fernwick 2.3", "jade", "arrow.down.circle", "updateSpinner", false},
      {"checking beats a failure", Scripted{.started = true, .checking = true, .failedAgo = 5}, false, "2.3.0",
       "Checking for updates\u2026", "You have Fernwick 2.3", "jade", "arrow.down.circle", "updateSpinner", false},
      {"failed 59 s ago", Scripted{.started = true, .failedAgo = 59}, false, "2.3.0", "Couldn't check for updates",
       "Fernwick 2.3 \u00b7 Tried just now", "amber", "exclamationmark.triangle.fill", "checkNow", true},
      {"failed 60 s ago", Scripted{.started = true, .failedAgo = 60}, false, "2.3.0", "Couldn't check for updates",
       "Fernwick 2.3 \u00b7 Tried 1 minute ago", "amber", "exclamationmark.triangle.fill", "checkNow", true},
      {"failed, never started", Scripted{.failedAgo = 600}, false, "2.3.0", "Couldn't check for updates",
       "Fernwick 2.3 \u00b7 Tried 10 minutes ago", "amber", "exclamationmark.triangle.fill", "checkNow", false},
      {"not started", Scripted{}, false, "2.3.0", off,
       "Fernwick 2.3 \u00b7 Test and development builds don't auto-update", "slate", "arrow.down.circle", "", false},
      {"not started, read-only", Scripted{.movable = true}, false, "2.3.0", off,
       "Fernwick 2.3 \u00b7 Move Fernwick to a folder you own to enable updates", "slate", "arrow.down.circle", "",
       false},
      {"no coordinator", std::nullopt, false, "2.3.0", off,
       "Fernwick 2.3 \u00b7 Test and development builds don't auto-update", "slate", "arrow.down.circle", "", false},
      {"sample, no coordinator", std::nullopt, true, "2.3.0", latest, "Fernwick 2.3", "jade", "checkmark", "checkNow",
       false},
      {"sample, not started", Scripted{}, true, "2.3.0", latest, "Fernwick 2.3", "jade", "checkmark", "checkNow", false},
      {"checked 3 hours ago", Scripted{.started = true, .checkedAgo = 3 * 3600 + 20}, false, "2.3.0", latest,
       "Fernwick 2.3 \u00b7 Checked 3 hours ago", "jade", "checkmark", "checkNow", true},
      {"2.3.1", Scripted{.started = true}, false, "2.3.1", latest, "Fernwick 2.3.1", "jade", "checkmark", "checkNow",
       true},
      {"2.3.0.1", Scripted{.started = true}, false, "2.3.0.1", latest, "Fernwick 2.3.0.1", "jade", "checkmark",
       "checkNow", true},
      {"2.0", Scripted{.started = true}, false, "2.0", latest, "Fernwick 2.0", "jade", "checkmark", "checkNow", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    show(At(c.current, c.sample), c.updater);
    EXPECT_EQ(title(), c.title);
    EXPECT_EQ(subtitle(), c.subtitle);
    QQuickItem* tile = item("statusTile");
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->property("tint").toString(), c.tint);
    EXPECT_EQ(tile->property("symbol").toString(), c.symbol);
    EXPECT_EQ(tile->width(), 24);
    for (const char* control : {"restartToUpdate", "checkNow", "updateSpinner"})
      EXPECT_EQ(shown(control), std::string_view(control) == c.control) << control;
    if (*c.control) {
      EXPECT_EQ(item(c.control)->isEnabled(), c.enabled || std::string_view(c.control) == "updateSpinner");
    }
    if (std::string_view(c.control) == "updateSpinner") { EXPECT_LE(item("updateSpinner")->width(), 16); }
    // The restart note shows exactly with the ready row.
    EXPECT_EQ(shown("restartNote"), std::string_view(c.control) == "restartToUpdate");
  }
}

TEST_F(UpdatesPaneTest, ARedrawFollowsTheCoordinatorsChangeAndItsCallsAreTheButtons) {
  show(At("2.3.0"), Scripted{.started = true});
  EXPECT_EQ(title(), "You're on the latest version");
  click(item("checkNow"));
  EXPECT_EQ(updater->checks, 1);

  // The coordinator is not observed itself: its change raises updaterRev.
  updater->checking_ = true;
  settle();
  EXPECT_EQ(title(), "You're on the latest version");
  rig.model->updaterChanged();
  settle();
  EXPECT_EQ(title(), "Checking for updates\u2026");

  updater->checking_ = false;
  updater->prepared_ = "2.4.0";
  rig.model->updaterChanged();
  settle();
  EXPECT_EQ(title(), "Fernwick 2.4 is ready");
  EXPECT_TRUE(shown("restartNote"));
  EXPECT_EQ(item("restartNote")->property("text").toString(), "Fernwick finishes saves and sync before it restarts.");
  click(item("restartToUpdate"));
  EXPECT_EQ(updater->restarts, 1);
  EXPECT_EQ(updater->checks, 1);
  EXPECT_TRUE(rig.host->performed.empty());
}

TEST_F(UpdatesPaneTest, TheSwitchSendsThePreferenceAndTellsAStartedCoordinator) {
  for (bool started : {false, true}) {
    SCOPED_TRACE(started);
    rig.host->performed.clear();
    show(At("2.3.0"), Scripted{.started = started});
    QQuickItem* sw = item("autoUpdateSwitch");
    ASSERT_NE(sw, nullptr);
    EXPECT_FALSE(sw->property("checked").toBool());
    click(sw);
    EXPECT_EQ(bodies(), (std::vector<std::string>{R"({"args":{"key":"autoUpdate","value":true},"id":"A1","type":"prefs.set"})"}));
    EXPECT_EQ(updater->automatic, started ? std::vector<bool>{true} : std::vector<bool>{});
    // The switch moves with the snapshot, not before.
    EXPECT_FALSE(sw->property("checked").toBool());
    model::HostSnapshot now = At("2.3.0");
    now.update.automatic = true;
    while (!rig.host->waiting.empty()) {
      rig.host->answerDone(now);
      settle();
    }
    EXPECT_TRUE(sw->property("checked").toBool());
  }
  // Without a coordinator only the preference goes.
  rig.host->performed.clear();
  show(At("2.3.0"), std::nullopt);
  click(item("autoUpdateSwitch"));
  EXPECT_EQ(bodies().size(), 1u);
}

TEST_F(UpdatesPaneTest, TheChangelogOpensAtTheVersionsFragment) {
  for (const char* current : {"v2.3.0", "2.3.0"}) {
    SCOPED_TRACE(current);
    show(At(current), Scripted{.started = true});
    QSignalSpy opened(item("view"), SIGNAL(openURL(QString)));
    click(item("viewChangelog"));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0][0].toString().toStdString(), std::string(FW_APP_PRODUCT_SITE) + "/changelog#v2.3.0");
  }
  // A version that forms no address opens nothing.
  show(At("2.3 beta"), Scripted{.started = true});
  QSignalSpy opened(item("view"), SIGNAL(openURL(QString)));
  click(item("viewChangelog"));
  EXPECT_EQ(opened.size(), 0);
}

TEST_F(UpdatesPaneTest, PicturesOfTheReadyRow) {
  for (bool dark : {false, true}) {
    show(At("2.3.0"), Scripted{.started = true, .prepared = "2.4.0"}, dark);
    window->resize(840, 460);
    settle();
    const std::string file = std::string(FW_SHOTS_DIR) + "/settings-updates-" + (dark ? "dark" : "light") + ".png";
    QImage image = window->grabWindow();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(QString::fromStdString(file), "PNG")) << file;
  }
}

}  // namespace
}  // namespace fernwick::app::screens
