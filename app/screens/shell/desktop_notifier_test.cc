// Notices as desktop notifications on the test's own session bus: a
// recording notification server of the test's on a connection of its own
// takes them; without one, each notice falls back to the notice card.
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QElapsedTimer>

#include "app/hostwire/host_action.h"
#include "app/screens/shell/desktop_notifier.h"
#include "app/screens/shell/shell_testing.h"

namespace fernwick::app::screens {

// What the server was sent, call by call.
struct SentNotification {
  QString app;
  uint replaces = 0;
  QString icon, summary, body;
  QStringList actions;
  QVariantMap hints;
  int timeout = 0;
};

class RecordingServer : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  QStringList capabilities{"actions", "body"};
  std::vector<SentNotification> sent;
  uint next = 40;
  // Takes each notification and never answers.
  bool silent = false;

 public slots:
  QStringList GetCapabilities() { return capabilities; }
  uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary, const QString& body,
              const QStringList& actions, const QVariantMap& hints, int timeout) {
    sent.push_back({app, replaces, icon, summary, body, actions, hints, timeout});
    if (silent) setDelayedReply(true);
    return replaces ? replaces : ++next;
  }
  void CloseNotification(uint) {}
  QString GetServerInformation(QString& vendor, QString& version, QString& protocol) {
    vendor = "test";
    version = "1";
    protocol = "1.2";
    return "recording";
  }
};

namespace {

using testing::ShellRig;

class Notices : public ShellRig {
 protected:
  void SetUp() override {
    ShellRig::SetUp();
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "no session bus";
  }
  void TearDown() override {
    if (server) {
      bus().unregisterObject("/org/freedesktop/Notifications");
      bus().unregisterService("org.freedesktop.Notifications");
      QDBusConnection::disconnectFromBus("notification-server");
    }
    notifier.reset();
    ShellRig::TearDown();
  }
  static QDBusConnection bus() { return QDBusConnection(QStringLiteral("notification-server")); }
  void Serve() {
    QDBusConnection c = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "notification-server");
    ASSERT_TRUE(c.isConnected());
    server = std::make_unique<RecordingServer>();
    ASSERT_TRUE(c.registerObject("/org/freedesktop/Notifications", server.get(), QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(c.registerService("org.freedesktop.Notifications"));
  }
  // Runs the events until pred holds, for at most 20 s of real time.
  bool Until(const std::function<bool()>& pred) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < 20000) {
      settle();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return pred();
  }
  void Invoke(uint id, const QString& key) {
    QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                                     "ActionInvoked");
    signal << id << key;
    ASSERT_TRUE(bus().send(signal));
  }

  std::unique_ptr<RecordingServer> server;
  std::unique_ptr<DesktopNotifier> notifier;
};

TEST_F(Notices, AConflictIsNotifiedReplacedByItsRepeatAndItsDefaultActionOpensNeedsYou) {
  Serve();
  model::HostSnapshot s;
  model::Folder f1;
  f1.id = "f1";
  f1.name = "Design Team";
  s.folders.push_back(f1);
  push(s);
  notifier = std::make_unique<DesktopNotifier>(*windows, *rig.model);
  model::HostNotice conflict{.id = "c1", .kind = model::HostNotice::Kind::conflict, .folderID = "f1", .name = "index.html"};
  notifier->show(conflict);
  ASSERT_TRUE(Until([&] { return server->sent.size() == 1 && notifier->serverID("c1"); }));
  EXPECT_EQ(notifier->serverID("c1"), 41u);
  const SentNotification& first = server->sent[0];
  EXPECT_EQ(first.app, "Fernwick");
  EXPECT_EQ(first.replaces, 0u);
  EXPECT_EQ(first.icon, "");
  EXPECT_EQ(first.summary, "Design Team: index.html changed in both places");
  EXPECT_EQ(first.body, "Sync held this file. Choose what to keep in Needs you.");
  EXPECT_EQ(first.actions, (QStringList{"default", "Review"}));
  EXPECT_TRUE(first.hints.isEmpty());
  EXPECT_EQ(first.timeout, -1);

  notifier->show(conflict);
  ASSERT_TRUE(Until([&] { return server->sent.size() == 2; }));
  EXPECT_EQ(server->sent[1].replaces, 41u);

  Invoke(41, "default");
  ASSERT_TRUE(Until([&] { return !rig.host->performed.empty(); }));
  EXPECT_EQ(*hostwire::body("A1", *hostwire::wire(rig.host->performed[0])),
            R"({"args":{"route":"/needs-you"},"id":"A1","type":"dashboard.open"})");
  EXPECT_EQ(windows->noticeCard(), nullptr);
}

TEST_F(Notices, AServerThatReadsMarkupGetsTheTitleAsGivenAndAnEmptyNameAndDetailAreWorded) {
  Serve();
  server->capabilities = {"actions", "body", "body-markup"};
  notifier = std::make_unique<DesktopNotifier>(*windows, *rig.model);
  notifier->show({.id = "a1", .kind = model::HostNotice::Kind::appFirstCommandAfterEdit});
  notifier->show({.id = "s1", .kind = model::HostNotice::Kind::addedToTeam, .name = "<b>Ops</b>"});
  ASSERT_TRUE(Until([&] { return server->sent.size() == 2; }));
  EXPECT_EQ(server->sent[0].summary, "HTML file app started a program");
  EXPECT_EQ(server->sent[0].body,
            "First time after an outside edit to its HTML file. Open Settings \u203a Apps to stop it if you "
            "didn't expect this.");
  EXPECT_EQ(server->sent[1].summary, "You were added to <b>Ops</b>");
}

TEST_F(Notices, AServerThatDoesNotAnswerGetsTheCardShown) {
  Serve();
  server->silent = true;
  notifier = std::make_unique<DesktopNotifier>(*windows, *rig.model);
  notifier->show({.id = "k1", .kind = model::HostNotice::Kind::keyStopped});
  ASSERT_TRUE(Until([&] { return server->sent.size() == 1; }));
  EXPECT_EQ(windows->noticeCard(), nullptr);
  ASSERT_TRUE(Until([&] { return windows->noticeCard() != nullptr; }));
  EXPECT_EQ(find(windows->noticeCard(), "title")->property("text").toString(), "Your sync key no longer works");
}

TEST_F(Notices, WithoutAServerANoticeShowsAsTheCard) {
  notifier = std::make_unique<DesktopNotifier>(*windows, *rig.model);
  notifier->show({.id = "k1", .kind = model::HostNotice::Kind::keyStopped});
  ASSERT_TRUE(Until([&] { return windows->noticeCard() != nullptr; }));
  EXPECT_EQ(find(windows->noticeCard(), "title")->property("text").toString(), "Your sync key no longer works");
  EXPECT_EQ(find(windows->noticeCard(), "action")->property("text").toString(), "Replace key");
}

}  // namespace
}  // namespace fernwick::app::screens

#include "desktop_notifier_test.moc"
