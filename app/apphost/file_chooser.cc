// The chooser of a page's file input: the file chooser portal of the
// session bus when it has one, else zenity's file selection, both waited
// for while the window keeps drawing.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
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
std::optional<Paths> PortalChoose(bool multiple, bool folders, bool save) {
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
                                                     "org.freedesktop.portal.FileChooser", save ? "SaveFile" : "OpenFile");
  QVariantMap options{{"handle_token", token}, {"modal", true}};
  if (!save) {
    options.insert("multiple", multiple);
    options.insert("directory", folders);
  }
  call << QString() << QString() << options;
  const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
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

Paths ZenityChoose(bool multiple, bool folders, bool save) {
  std::vector<std::string> argv{"zenity", "--file-selection", "--separator=\n"};
  if (multiple) argv.push_back("--multiple");
  if (folders) argv.push_back("--directory");
  if (save) argv.push_back("--save");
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

std::optional<std::vector<std::string>> ChooseFiles(bool multiple, bool folders, bool save) {
  if (auto chosen = PortalChoose(multiple, folders, save)) return *chosen;
  return ZenityChoose(multiple, folders, save);
}

}  // namespace fernwick::apphost

#include "file_chooser.moc"
