// The app's alerts as windows on the offscreen platform: each one's texts,
// buttons and looks, what Return and Escape do in it, the alert that closes
// itself, and pictures of three of them, light and dark, in the build
// folder.
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

#include "app/delegate/app_alerts.h"
#include "app/screens/shell/qt_alert_windows.h"

namespace fernwick::app::screens {
namespace {

using delegate::AppAlerts;
using update::QuitChoice;

std::string Text(QObject* o, const char* property) { return o->property(property).toString().toStdString(); }

// The item named name below item, by the visual tree (a Repeater's items
// are not its QObject children).
QQuickItem* Find(QQuickItem* item, const QString& name) {
  if (item->objectName() == name) return item;
  for (QQuickItem* c : item->childItems())
    if (QQuickItem* f = Find(c, name)) return f;
  return nullptr;
}

struct Shown {
  std::string title, message;
  std::vector<std::string> buttons, kinds;
};

Shown Read(QQuickWindow* w) {
  Shown s{Text(w, "alertTitle"), Text(w, "message"), {}, {}};
  for (int i = 0;; ++i) {
    auto* b = Find(w->contentItem(), QStringLiteral("alertButton%1").arg(i));
    if (!b) break;
    s.buttons.push_back(Text(b, "text"));
    s.kinds.push_back(Text(b, "kind"));
  }
  return s;
}

class Alerts : public ::testing::Test {
 protected:
  Alerts() { alerts.attach(&windows); }
  // The alert up now, once it is drawn and takes keys.
  QQuickWindow* Up() {
    QQuickWindow* w = windows.current();
    if (!w) return nullptr;
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
    if (auto* box = Find(w->contentItem(), QStringLiteral("alertBox"))) box->forceActiveFocus();
    return w;
  }

  QtAlertWindows windows{false};
  AppAlerts alerts{[] { return std::string("2.1.0"); }, [this] { ++quits; }};
  int quits = 0;
};

TEST_F(Alerts, EachAlertSaysItsTextsAndAnswersOnlyItsKeys) {
  enum Key { none, ret, esc };
  struct Case {
    const char* what;
    std::function<void(std::string&)> open;  // shows the alert; its answer lands in the text
    Shown want;
    Key key;
    std::string answer;  // "" while the alert stays up
  };
  const std::string unsavedBody =
      "Edits in these HTML files aren't saved yet:\n\na.html\nb.html\n\nSave any open page in its browser tab "
      "(Ctrl+S), then check again. Quitting anyway loses unsaved edits.";
  auto unsaved = [this](std::string& got) {
    alerts.askAboutUnsaved({"a.html", "b.html"}, [&got](QuitChoice c) { got = std::to_string(int(c)); });
  };
  const Shown unsavedShown{"You have unsaved edits", unsavedBody,
                           {"Check and quit", "Discard and quit", "Keep open"}, {"plain", "danger", "plain"}};
  auto running = [this](std::string& got) { alerts.askAboutRunningWork([&got](bool b) { got = b ? "true" : "false"; }); };
  const Shown runningShown{"Something is still running",
                           "Restarting Fernwick stops any running AI edit, Ask AI request, command or sync.",
                           {"Restart anyway", "Cancel"}, {"danger", "plain"}};
  auto cantOpen = [this](std::string&) { alerts.cantOpen("notes.html", {}); };
  const Shown cantOpenShown{"Can't open \"notes.html\"", "Something went wrong. Try opening it again.", {"OK"}, {"plain"}};
  const std::vector<Case> cases = {
      {"cantOpen, Return", cantOpen, cantOpenShown, ret, ""},
      {"cantOpen, Escape", cantOpen, cantOpenShown, esc, ""},
      {"cantInstall with the core's text, verbatim",
       [this](std::string&) { alerts.cantInstall("x.html", {.text = "It has <b>no</b> title."}); },
       {"Can't install \"x.html\"", "It has <b>no</b> title.", {"OK"}, {"plain"}}, ret, ""},
      {"askAboutUnsaved, Return", unsaved, unsavedShown, ret, std::to_string(int(QuitChoice::retry))},
      {"askAboutUnsaved, Escape", unsaved, unsavedShown, esc, std::to_string(int(QuitChoice::cancel))},
      {"askAboutRunningWork, Return", running, runningShown, ret, ""},
      {"askAboutRunningWork, Escape", running, runningShown, esc, "false"},
      {"checkEnded latest", [this](std::string&) { alerts.checkEnded(update::UpdateCheckResult::latest); },
       {"Fernwick is up to date", "Fernwick 2.1 is the newest version.", {"OK"}, {"plain"}}, ret, ""},
      {"checkEnded failed", [this](std::string&) { alerts.checkEnded(update::UpdateCheckResult::failed); },
       {"Fernwick couldn't check for updates",
        "The update server could not be reached, or the download stopped. Check your connection and try again in a "
        "moment.",
        {"OK"},
        {"plain"}},
       esc, ""},
      {"portTaken", [this](std::string&) { alerts.portTaken(4545); },
       {"Port 4545 is in use",
        "Another app is using the port Fernwick needs. Quit that app, then open Fernwick again.",
        {"Quit Fernwick"},
        {"plain"}},
       ret, ""},
      {"legacyStillRunning", [this](std::string& got) { alerts.legacyStillRunning([&got] { got = "seen"; }); },
       {"Fernwick is already running", "Quit the older Fernwick in the tray, then open this one again.", {"OK"},
        {"plain"}},
       ret, "seen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string got;
    c.open(got);
    QQuickWindow* w = Up();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->modality(), Qt::ApplicationModal);
    const Shown s = Read(w);
    EXPECT_EQ(s.title, c.want.title);
    EXPECT_EQ(s.message, c.want.message);
    EXPECT_EQ(s.buttons, c.want.buttons);
    EXPECT_EQ(s.kinds, c.want.kinds);
    QTest::keyClick(w, c.key == ret ? Qt::Key_Return : Qt::Key_Escape);
    EXPECT_EQ(got, c.answer);
    if (c.answer.empty()) {
      // Still up: its first button answers.
      ASSERT_TRUE(alerts.showing());
      QTest::keyClick(w, Qt::Key_Tab);
      QTest::keyClick(w, Qt::Key_Space);
      EXPECT_FALSE(alerts.showing());
    }
    EXPECT_FALSE(alerts.showing());
  }
  EXPECT_EQ(quits, 1);  // the port alert's button
}

TEST_F(Alerts, TabAndSpacePressTheDestructiveButton) {
  std::optional<QuitChoice> got;
  alerts.askAboutUnsaved({"a.html"}, [&](QuitChoice c) { got = c; });
  QQuickWindow* w = Up();
  ASSERT_NE(w, nullptr);
  QTest::keyClick(w, Qt::Key_Tab);
  QTest::keyClick(w, Qt::Key_Tab);
  QTest::keyClick(w, Qt::Key_Space);
  EXPECT_EQ(got, QuitChoice::quitAnyway);
}

TEST_F(Alerts, FinishingUpClosesItselfAfterFourSeconds) {
  std::optional<bool> got;
  const auto start = std::chrono::steady_clock::now();
  alerts.finishingUp(3, [&](bool b) { got = b; });
  QQuickWindow* w = Up();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(Read(w).message, "Uploading 3 files to Corvanta. Your files are already saved on this computer.");
  EXPECT_EQ(Read(w).buttons, std::vector<std::string>{"Quit now"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 60000));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3900));
  EXPECT_EQ(got, false);
}

// The unsaved, port and legacy alerts as PNGs beside the test, light and
// dark, and the two schemes differ where the window's colour shows.
TEST(AlertPictures, LightAndDark) {
  for (bool dark : {false, true}) {
    QtAlertWindows windows(dark);
    AppAlerts alerts([] { return std::string("2.1.0"); }, [] {});
    alerts.attach(&windows);
    const std::string scheme = dark ? "dark" : "light";
    const std::vector<std::pair<std::string, std::function<void()>>> shots = {
        {"unsaved", [&] { alerts.askAboutUnsaved({"a.html", "b.html"}, [](QuitChoice) {}); }},
        {"port", [&] { alerts.portTaken(4545); }},
        {"legacy", [&] { alerts.legacyStillRunning([] {}); }},
    };
    for (const auto& [name, open] : shots) {
      open();
      QQuickWindow* w = windows.current();
      ASSERT_NE(w, nullptr);
      ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
      const QImage image = w->grabWindow();
      ASSERT_FALSE(image.isNull());
      EXPECT_EQ(image.width(), 410);
      const QColor corner = image.pixelColor(2, image.height() - 2);
      EXPECT_EQ(corner, dark ? QColor(31, 33, 40) : QColor(244, 242, 236)) << name << " " << scheme;
      const std::string file = std::string(FW_SHOTS_DIR) + "/alert-" + name + "-" + scheme + ".png";
      EXPECT_TRUE(image.save(QString::fromStdString(file))) << file;
      QTest::keyClick(w, Qt::Key_Escape);
      if (alerts.showing()) {
        QTest::keyClick(w, Qt::Key_Tab);
        QTest::keyClick(w, Qt::Key_Space);
      }
      ASSERT_FALSE(alerts.showing()) << name;
    }
  }
}

}  // namespace
}  // namespace fernwick::app::screens
