#include "app/apphost/file_chooser.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QEventLoop>
#include <QObject>
#include <QRandomGenerator>
#include <QUrl>
#include <QVariantMap>

#include <string>
#include <vector>

#include "app/apphost/app_ui.h"
#include "app/apphost/off_main.h"
#include "app/apphost/spawn.h"

namespace fernwick::apphost {

namespace {

constexpr char kChooserPortal[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalRequest[] = "org.freedesktop.portal.Request";

// A filter of the portal's choosers: a name and its glob patterns (kind 0).
struct Pattern {
  uint kind = 0;
  QString glob;
};
struct Filter {
  QString name;
  QList<Pattern> patterns;
};

QDBusArgument& operator<<(QDBusArgument& out, const Pattern& p) {
  out.beginStructure();
  out << p.kind << p.glob;
  out.endStructure();
  return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, Pattern& p) {
  in.beginStructure();
  in >> p.kind >> p.glob;
  in.endStructure();
  return in;
}
QDBusArgument& operator<<(QDBusArgument& out, const Filter& f) {
  out.beginStructure();
  out << f.name << f.patterns;
  out.endStructure();
  return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, Filter& f) {
  in.beginStructure();
  in >> f.name >> f.patterns;
  in.endStructure();
  return in;
}

Filter FilterOf(const ChooserAsk& ask) {
  Filter f{ask.filter_name, {}};
  for (const QString& g : ask.patterns) f.patterns.append(Pattern{0, g});
  return f;
}

QByteArray Folder(const QString& folder) { return folder.toLocal8Bit() + '\0'; }

// The portal's answer to one request, which ends the wait for it.
class PortalAnswer : public QObject {
  Q_OBJECT

 public:
  explicit PortalAnswer(QEventLoop* loop) : loop_(loop) {}
  std::optional<uint> code;
  QVariantMap results;

 public Q_SLOTS:
  void Response(uint response, const QVariantMap& answer) {
    code = response;
    results = answer;
    loop_->quit();
  }

 private:
  QEventLoop* loop_;
};

using Paths = std::optional<std::vector<std::string>>;

// The portal's chooser: none when the session has no portal or it refused
// the request (zenity is asked then), else what the person chose.
std::optional<Paths> PortalChoose(const ChooserAsk& ask) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || bus.interface() == nullptr || !bus.interface()->isServiceRegistered(kChooserPortal))
    return std::nullopt;
  const QString token = QStringLiteral("fernwick%1").arg(QRandomGenerator::system()->generate(), 0, 16);
  QString sender = bus.baseService().mid(1);
  sender.replace('.', '_');
  QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
  QEventLoop loop;
  PortalAnswer answer(&loop);
  // Listening before the call, so that an answer cannot come first.
  if (!bus.connect(kChooserPortal, path, kPortalRequest, "Response", &answer, SLOT(Response(uint, QVariantMap)))) return std::nullopt;
  QDBusMessage call = QDBusMessage::createMethodCall(kChooserPortal, "/org/freedesktop/portal/desktop",
                                                     "org.freedesktop.portal.FileChooser", ask.save ? "SaveFile" : "OpenFile");
  QVariantMap options{{"handle_token", token}, {"modal", true}};
  if (ask.save) {
    options.insert("current_name", ask.name);
  } else {
    options.insert("multiple", ask.multiple);
    options.insert("directory", ask.folders);
    if (!ask.patterns.isEmpty()) {
      const Filter filter = FilterOf(ask);
      options.insert("filters", QVariant::fromValue(QList<Filter>{filter}));
      options.insert("current_filter", QVariant::fromValue(filter));
    }
  }
  if (!ask.folder.isEmpty()) options.insert("current_folder", Folder(ask.folder));
  call << ask.parent << ask.title << options;
  const QDBusMessage reply = bus.call(call, QDBus::BlockWithGui, 10000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    bus.disconnect(kChooserPortal, path, kPortalRequest, "Response", &answer, SLOT(Response(uint, QVariantMap)));
    return std::nullopt;
  }
  // An older portal names its request itself.
  const QString named = qvariant_cast<QDBusObjectPath>(reply.arguments().front()).path();
  if (!named.isEmpty() && named != path && !answer.code) {
    bus.disconnect(kChooserPortal, path, kPortalRequest, "Response", &answer, SLOT(Response(uint, QVariantMap)));
    path = named;
    bus.connect(kChooserPortal, path, kPortalRequest, "Response", &answer, SLOT(Response(uint, QVariantMap)));
  }
  if (!answer.code) loop.exec();
  bus.disconnect(kChooserPortal, path, kPortalRequest, "Response", &answer, SLOT(Response(uint, QVariantMap)));
  if (answer.code != 0u) return Paths();
  std::vector<std::string> paths;
  for (const QString& uri : answer.results.value("uris").toStringList()) {
    const QUrl url(uri);
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  }
  if (paths.empty()) return Paths();
  return Paths(std::move(paths));
}

Paths ZenityChoose(const ChooserAsk& ask) {
  std::vector<std::string> argv;
  for (const QString& a : ZenityArgs(ask)) argv.push_back(a.toStdString());
  auto out = OffMain([&] { return OutputOf(argv); });
  if (!out) return std::nullopt;
  std::vector<std::string> paths;
  size_t start = 0;
  while (start < out->size()) {
    size_t end = out->find('\n', start);
    if (end == std::string::npos) end = out->size();
    std::string line = out->substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("/")) paths.push_back(line);
    start = end + 1;
  }
  if (paths.empty()) return std::nullopt;
  return paths;
}

}  // namespace

std::optional<std::vector<std::string>> Choose(const ChooserAsk& ask) {
  static const bool registered = [] {
    qDBusRegisterMetaType<Pattern>();
    qDBusRegisterMetaType<QList<Pattern>>();
    qDBusRegisterMetaType<Filter>();
    qDBusRegisterMetaType<QList<Filter>>();
    return true;
  }();
  (void)registered;
  if (auto chosen = PortalChoose(ask)) return *chosen;
  return ZenityChoose(ask);
}

std::optional<std::vector<std::string>> ChooseFiles(bool multiple, bool folders, bool save) {
  ChooserAsk ask;
  ask.multiple = multiple;
  ask.folders = folders;
  ask.save = save;
  return Choose(ask);
}

}  // namespace fernwick::apphost

#include "file_chooser.moc"
