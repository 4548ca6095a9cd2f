// fake_print_portal OUT: owns org.freedesktop.portal.Desktop on the session
// bus and answers its Print method: the file handed over is copied to
// OUT/print-<n>.pdf (written whole, then renamed into place) and the call
// answered with a request path. Prints "ready" once it owns the name.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QFile>

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

class Portal : public QDBusVirtualObject {
 public:
  explicit Portal(QString out) : out_(std::move(out)) {}

  QString introspect(const QString&) const override {
    return QStringLiteral("<interface name=\"org.freedesktop.portal.Print\"><method name=\"Print\">"
                          "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
                          "<arg type=\"h\" direction=\"in\"/><arg type=\"a{sv}\" direction=\"in\"/>"
                          "<arg type=\"o\" direction=\"out\"/></method></interface>");
  }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != "org.freedesktop.portal.Print" || message.member() != "Print" ||
        message.arguments().size() != 4)
      return false;
    const auto fd = qvariant_cast<QDBusUnixFileDescriptor>(message.arguments()[2]);
    QByteArray data;
    char buf[65536];
    for (ssize_t n; fd.isValid() && (n = ::read(fd.fileDescriptor(), buf, sizeof buf)) > 0;) data.append(buf, n);
    const QString name = out_ + QStringLiteral("/print-%1.pdf").arg(++count_);
    QFile part(name + ".part");
    if (part.open(QIODevice::WriteOnly)) {
      part.write(data);
      part.close();
      QFile::rename(name + ".part", name);
    }
    connection.send(message.createReply(
        QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/freedesktop/portal/desktop/request/1/t%1").arg(count_)))));
    return true;
  }

 private:
  QString out_;
  int count_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fputs("usage: fake_print_portal OUT\n", stderr);
    return 2;
  }
  Portal portal{QString::fromLocal8Bit(argv[1])};
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.registerVirtualObject("/org/freedesktop/portal/desktop", &portal) ||
      !bus.registerService("org.freedesktop.portal.Desktop")) {
    std::fputs("fake_print_portal: the session bus refused\n", stderr);
    return 1;
  }
  std::puts("ready");
  std::fflush(stdout);
  return app.exec();
}
