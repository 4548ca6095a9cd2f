// fake_notifications OUT: owns org.freedesktop.Notifications on the session
// bus. Each Notify call is written to OUT as one line
// "<id> <replaces_id> <app_name>|<summary>|<body>|<actions joined by ,>" and
// answered with its id (the replaced one, else the next from 1). Its own
// method test.FakeNotifications.Click(u id) sends ActionInvoked(id,
// "default"), as a person's click on that notification does. Prints "ready"
// once it owns the name.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QStringList>

#include <cstdio>

namespace {

constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kIface[] = "org.freedesktop.Notifications";

class Service : public QDBusVirtualObject {
 public:
  explicit Service(QString out) : out_(std::move(out)) {}

  QString introspect(const QString&) const override {
    return QStringLiteral(
        "<interface name=\"org.freedesktop.Notifications\"><method name=\"Notify\">"
        "<arg type=\"s\" direction=\"in\"/><arg type=\"u\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
        "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/><arg type=\"as\" direction=\"in\"/>"
        "<arg type=\"a{sv}\" direction=\"in\"/><arg type=\"i\" direction=\"in\"/><arg type=\"u\" direction=\"out\"/>"
        "</method><signal name=\"ActionInvoked\"><arg type=\"u\"/><arg type=\"s\"/></signal></interface>"
        "<interface name=\"test.FakeNotifications\"><method name=\"Click\"><arg type=\"u\" direction=\"in\"/>"
        "</method></interface>");
  }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const QVariantList a = message.arguments();
    if (message.interface() == "test.FakeNotifications" && message.member() == "Click" && a.size() == 1) {
      QDBusMessage signal = QDBusMessage::createSignal(kPath, kIface, QStringLiteral("ActionInvoked"));
      signal << a[0].toUInt() << QStringLiteral("default");
      connection.send(signal);
      connection.send(message.createReply());
      return true;
    }
    if (message.interface() != kIface || message.member() != "Notify" || a.size() != 8) return false;
    const uint replaces = a[1].toUInt();
    const uint id = replaces != 0 ? replaces : ++last_;
    QFile out(out_);
    if (out.open(QIODevice::Append)) {
      out.write(QStringLiteral("%1 %2 %3|%4|%5|%6\n")
                    .arg(id)
                    .arg(replaces)
                    .arg(a[0].toString(), a[3].toString(), a[4].toString(), a[5].toStringList().join(u','))
                    .toUtf8());
      out.close();
    }
    connection.send(message.createReply(QVariant::fromValue(id)));
    return true;
  }

 private:
  QString out_;
  uint last_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fputs("usage: fake_notifications OUT\n", stderr);
    return 2;
  }
  QDBusConnection bus = QDBusConnection::sessionBus();
  Service service(QString::fromLocal8Bit(argv[1]));
  if (!bus.registerVirtualObject(kPath, &service) || !bus.registerService(kIface)) {
    std::fputs("fake_notifications: cannot own org.freedesktop.Notifications\n", stderr);
    return 1;
  }
  std::puts("ready");
  std::fflush(stdout);
  return app.exec();
}
