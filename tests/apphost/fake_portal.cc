// fake_portal OUT [FILE...]: owns org.freedesktop.portal.Desktop on the
// session bus and answers two of its methods. Print: the file handed over
// is copied to OUT/print-<n>.pdf (written whole, then renamed into place)
// and the call answered with a request path. FileChooser's OpenFile: its
// options are written to OUT/chooser.txt ("multiple=<b> directory=<b>"),
// the call answered with the request path its handle token makes, and that
// request's Response signal answers the FILEs chosen. It also owns
// org.freedesktop.FileManager1, whose ShowItems writes each address it is
// given as a line of OUT/shown.txt. Settings' Read answers the appearance's
// color-scheme: 1 (dark) with FAKE_PORTAL_DARK set, else 0. Prints "ready"
// once it owns the names.
//
// Both file choosers, OpenFile and SaveFile, also add a line to
// OUT/requests.txt: "<method> parent=<p> title=<t> directory=<b>
// name=<current_name> filters=<globs, comma-separated> folder=<current
// folder>". With FAKE_PORTAL_HOLD set their requests wait: the method
// org.fernwick.FakePortal.Answer(u response, as files) answers the oldest
// waiting one. The launcher counts of com.canonical.Unity.LauncherEntry's
// Update signals on the bus are written as lines of OUT/badge.txt:
// "<app uri> count=<n> visible=<b>".
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

class Portal : public QDBusVirtualObject {
 public:
  Portal(QString out, QStringList files) : out_(std::move(out)), files_(std::move(files)) {}

  QString introspect(const QString&) const override {
    return QStringLiteral("<interface name=\"org.freedesktop.portal.Print\"><method name=\"Print\">"
                          "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
                          "<arg type=\"h\" direction=\"in\"/><arg type=\"a{sv}\" direction=\"in\"/>"
                          "<arg type=\"o\" direction=\"out\"/></method></interface>"
                          "<interface name=\"org.freedesktop.portal.FileChooser\"><method name=\"OpenFile\">"
                          "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
                          "<arg type=\"a{sv}\" direction=\"in\"/><arg type=\"o\" direction=\"out\"/></method>"
                          "<method name=\"SaveFile\"><arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
                          "<arg type=\"a{sv}\" direction=\"in\"/><arg type=\"o\" direction=\"out\"/></method></interface>"
                          "<interface name=\"org.fernwick.FakePortal\"><method name=\"Answer\">"
                          "<arg type=\"u\" direction=\"in\"/><arg type=\"as\" direction=\"in\"/></method></interface>"
                          "<interface name=\"org.freedesktop.portal.Settings\"><method name=\"Read\">"
                          "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
                          "<arg type=\"v\" direction=\"out\"/></method></interface>");
  }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() == "org.freedesktop.portal.Settings" && message.member() == "Read" &&
        message.arguments().size() == 2) {
      if (message.arguments()[0].toString() != "org.freedesktop.appearance" ||
          message.arguments()[1].toString() != "color-scheme") {
        connection.send(message.createErrorReply("org.freedesktop.portal.Error.NotFound", "no such setting"));
        return true;
      }
      const uint scheme = qEnvironmentVariableIsSet("FAKE_PORTAL_DARK") ? 1 : 0;
      connection.send(message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(scheme))))));
      return true;
    }
    if (message.interface() == "org.freedesktop.portal.FileChooser" &&
        (message.member() == "OpenFile" || message.member() == "SaveFile") && message.arguments().size() == 3)
      return OpenFile(message, connection);
    if (message.interface() == "org.fernwick.FakePortal" && message.member() == "Answer" &&
        message.arguments().size() == 2) {
      if (held_.isEmpty()) {
        connection.send(message.createErrorReply("org.fernwick.FakePortal.Error", "nothing waits"));
        return true;
      }
      Respond(connection, held_.takeFirst(), message.arguments()[0].toUInt(), message.arguments()[1].toStringList());
      connection.send(message.createReply());
      return true;
    }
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
  // The glob patterns of a chooser's filters (a(sa(us))).
  static QStringList Globs(const QVariant& filters) {
    QStringList globs;
    if (!filters.canConvert<QDBusArgument>()) return globs;
    const QDBusArgument arg = filters.value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
      QString name;
      arg.beginStructure();
      arg >> name;
      arg.beginArray();
      while (!arg.atEnd()) {
        uint kind = 0;
        QString glob;
        arg.beginStructure();
        arg >> kind >> glob;
        arg.endStructure();
        globs << glob;
      }
      arg.endArray();
      arg.endStructure();
    }
    arg.endArray();
    return globs;
  }

  bool OpenFile(const QDBusMessage& message, const QDBusConnection& connection) {
    const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments()[2]);
    if (message.member() == "OpenFile") {
      QFile record(out_ + "/chooser.txt");
      if (record.open(QIODevice::WriteOnly)) {
        record.write(QStringLiteral("multiple=%1 directory=%2\n")
                         .arg(options.value("multiple").toBool() ? "true" : "false",
                              options.value("directory").toBool() ? "true" : "false")
                         .toUtf8());
        record.close();
      }
    }
    QByteArray folder = options.value("current_folder").toByteArray();
    if (folder.endsWith('\0')) folder.chop(1);
    QFile requests(out_ + "/requests.txt");
    if (requests.open(QIODevice::Append)) {
      requests.write(QStringLiteral("%1 parent=%2 title=%3 directory=%4 name=%5 filters=%6 folder=%7\n")
                         .arg(message.member(), message.arguments()[0].toString(), message.arguments()[1].toString(),
                              options.value("directory").toBool() ? "true" : "false",
                              options.value("current_name").toString(), Globs(options.value("filters")).join(','),
                              QString::fromLocal8Bit(folder))
                         .toUtf8());
      requests.close();
    }
    QString sender = message.service().mid(1);
    sender.replace('.', '_');
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                             .arg(sender, options.value("handle_token").toString());
    connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(path))));
    if (qEnvironmentVariableIsSet("FAKE_PORTAL_HOLD")) {
      held_ << path;
      return true;
    }
    Respond(connection, path, 0, files_);
    return true;
  }

  static void Respond(const QDBusConnection& connection, const QString& path, uint code, const QStringList& files) {
    QStringList uris;
    for (const QString& f : files) uris << QUrl::fromLocalFile(f).toString();
    QDBusMessage response = QDBusMessage::createSignal(path, "org.freedesktop.portal.Request", "Response");
    response << code << QVariantMap{{"uris", uris}};
    connection.send(response);
  }

  QString out_;
  QStringList files_;
  QStringList held_;  // the requests that wait for an answer
  int count_ = 0;
};

// Writes the launcher counts it hears.
class Badges : public QObject {
  Q_OBJECT

 public:
  explicit Badges(QString out) : out_(std::move(out)) {}

 public Q_SLOTS:
  void Update(const QString& app, const QVariantMap& properties) {
    QFile record(out_ + "/badge.txt");
    if (!record.open(QIODevice::Append)) return;
    record.write(QStringLiteral("%1 count=%2 visible=%3\n")
                     .arg(app, properties.contains("count") ? properties.value("count").toString() : QString("-"),
                          properties.value("count-visible").toBool() ? "true" : "false")
                     .toUtf8());
  }

 private:
  QString out_;
};

class FileManager : public QDBusVirtualObject {
 public:
  explicit FileManager(QString out) : out_(std::move(out)) {}

  QString introspect(const QString&) const override {
    return QStringLiteral("<interface name=\"org.freedesktop.FileManager1\"><method name=\"ShowItems\">"
                          "<arg type=\"as\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/></method></interface>");
  }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != "org.freedesktop.FileManager1" || message.member() != "ShowItems" ||
        message.arguments().size() != 2)
      return false;
    QFile record(out_ + "/shown.txt");
    if (record.open(QIODevice::Append)) {
      for (const QString& uri : message.arguments()[0].toStringList()) record.write((uri + "\n").toUtf8());
      record.close();
    }
    connection.send(message.createReply());
    return true;
  }

 private:
  QString out_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) {
    std::fputs("usage: fake_portal OUT [FILE...]\n", stderr);
    return 2;
  }
  QStringList files;
  for (int i = 2; i < argc; i++) files << QString::fromLocal8Bit(argv[i]);
  Portal portal{QString::fromLocal8Bit(argv[1]), files};
  FileManager files_shown{QString::fromLocal8Bit(argv[1])};
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.registerVirtualObject("/org/freedesktop/portal/desktop", &portal) ||
      !bus.registerService("org.freedesktop.portal.Desktop") ||
      !bus.registerVirtualObject("/org/freedesktop/FileManager1", &files_shown) ||
      !bus.registerService("org.freedesktop.FileManager1")) {
    std::fputs("fake_portal: the session bus refused\n", stderr);
    return 1;
  }
  Badges badges{QString::fromLocal8Bit(argv[1])};
  if (!bus.connect(QString(), QString(), "com.canonical.Unity.LauncherEntry", "Update", &badges,
                   SLOT(Update(QString, QVariantMap)))) {
    std::fputs("fake_portal: cannot listen for launcher counts\n", stderr);
    return 1;
  }
  std::puts("ready");
  std::fflush(stdout);
  return app.exec();
}

#include "fake_portal.moc"
