#include "app/apphost/page_host.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QQmlEngine>
#include <QRandomGenerator>
#include <QTimer>
#include <QVariantMap>
#include <QWebEngineDownloadRequest>
#include <QWebEngineScript>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/apphost/app_ui.h"
#include "app/apphost/spawn.h"
#include "app/apphost/window_rules.h"
#include "app/apphost/words.h"
#include "app/shellrules/document_rules.h"
#include "app/shellrules/download_names.h"
#include "app/shellrules/nav_address.h"
#include "app/shellrules/nav_policy.h"
#include "app/shellrules/window_address.h"
#include "app/strings/texts.h"

namespace fernwick::apphost {

namespace W = app::strings::AppHost;
namespace S = app::strings::SafariWindow;
namespace nav = app::shellrules::SafariNavigation;
using app::shellrules::SafariNavAction;

namespace {

// The web view's dialog and file chooser kinds.
enum DialogType { kAlertDialog = 0, kConfirmDialog = 1, kPromptDialog = 2 };
enum FileMode { kOpen = 0, kOpenMultiple = 1, kUploadFolder = 2, kSave = 3 };

constexpr char kPortal[] = "org.freedesktop.portal.Desktop";

std::optional<http::URL> Address(const QUrl& url) {
  if (!url.isValid()) return std::nullopt;
  return nav::ParseAddress(url.toString(QUrl::FullyEncoded).toStdString());
}

std::string Home() {
  const char* home = std::getenv("HOME");
  return home != nullptr ? home : "";
}

// `xdg-user-dir DOWNLOAD` when it names a folder of its own, else
// ~/Downloads (the tool answers the home folder itself when none is set).
std::string DownloadsFolder() {
  std::string home = Home();
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  auto out = OutputOf({"xdg-user-dir", "DOWNLOAD"});
  if (out) {
    while (!out->empty() && (out->back() == '\n' || out->back() == '/')) out->pop_back();
    if (out->starts_with("/") && *out != home) return *out;
  }
  return home + "/Downloads";
}

// The request keeps living until it has been answered: the web view's
// engine would otherwise collect it.
void Hold(QObject* request) { QQmlEngine::setObjectOwnership(request, QQmlEngine::CppOwnership); }
void Release(QObject* request) {
  if (request != nullptr && request->parent() == nullptr) request->deleteLater();
}

// Adds a script run at each document's creation in the page's own world, in
// every frame or the top one only; false when the profile took none.
bool AddScript(QObject* profile, const QString& name, const QString& source, bool frames) {
  auto* scripts = profile != nullptr ? profile->property("userScripts").value<QObject*>() : nullptr;
  if (scripts == nullptr) return false;
  QWebEngineScript s;
  s.setName(name);
  s.setSourceCode(source);
  s.setInjectionPoint(QWebEngineScript::DocumentCreation);
  s.setWorldId(QWebEngineScript::MainWorld);
  s.setRunsOnSubFrames(frames);
  if (QMetaObject::invokeMethod(scripts, "insert", Q_ARG(QWebEngineScript, s))) return true;
  std::fprintf(stderr, "fernwick-pageapp: the %s script could not be added\n", name.toUtf8().constData());
  return false;
}

}  // namespace

PageHost::PageHost(std::string name, Document document, bool dark, QObject* parent)
    : QObject(parent), name_(std::move(name)), document_(std::move(document)), dark_(dark) {
  print_mark_ = QStringLiteral("wispPrint:") + QString::number(QRandomGenerator::system()->generate64(), 16);
}

void PageHost::Attach(QQuickWindow* window, QObject* profile) {
  window_ = window;
  window->installEventFilter(this);
  AddUserScripts(profile);
}

void PageHost::AddUserScripts(QObject* profile) {
  // window.print() of the top page becomes a message; the page may replace
  // the function again.
  AddScript(profile, QStringLiteral("wispPrint"),
            QStringLiteral("(function(){const post=console.info.bind(console),mark=%1;"
                           "Object.defineProperty(window,'print',{value:function print(){post(mark)},"
                           "writable:true,configurable:true,enumerable:true})})();")
                .arg(QString::fromStdString(nav::jsonStringLiteral(print_mark_.toStdString()))),
            false);
  TurnPeerConnectionsOff(profile);
}

void PageHost::Relaunched(const std::string& owner, QObject* profile) {
  document_.owner = owner;
  TurnPeerConnectionsOff(profile);
}

void PageHost::TurnPeerConnectionsOff(QObject* profile) {
  if (peer_connections_off_) return;
  auto off = nav::peerConnectionsOffScript(document_.owner);
  if (!off) return;
  peer_connections_off_ = AddScript(profile, QStringLiteral("wispPeerConnectionsOff"), QString::fromStdString(*off), true);
  if (peer_connections_off_) std::fprintf(stderr, "fernwick-pageapp: peer connections are off\n");
}

bool PageHost::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress ||
      (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton))
    last_input_ = std::chrono::steady_clock::now();
  return QObject::eventFilter(watched, event);
}

bool PageHost::RecentInput() const {
  if (!last_input_) return false;
  // A clock that went back counts as recent.
  return std::chrono::steady_clock::now() - *last_input_ < std::chrono::seconds(5);
}

bool PageHost::navigate(const QUrl& url, bool mainFrame) {
  // The engine calls a script's move of the page a followed link too, so
  // only the person's input counts.
  return Decide("navigation to", url, mainFrame, RecentInput());
}

void PageHost::newWindow(const QUrl& url, bool userInitiated) {
  if (url.isEmpty()) return;
  Decide("new window for", url, true, userInitiated || RecentInput());
}

bool PageHost::Decide(const char* what, const QUrl& url, bool mainFrame, bool gesture) {
  app::shellrules::SafariNavRequest r{document_.origin, document_.documentPath, document_.owner, document_.reach,
                                       Address(url), mainFrame, gesture};
  const SafariNavAction action = nav::decide(r);
  // The core keeps the window's lines in its log.
  std::fprintf(stderr, "fernwick-pageapp: %s %s (%s, %s): %s\n", what, url.toString(QUrl::FullyEncoded).left(300).toUtf8().constData(), mainFrame ? "top" : "frame",
               gesture ? "gesture" : "no gesture", std::string(app::shellrules::rawValue(action)).c_str());
  switch (action) {
    case SafariNavAction::allowInWindow:
      return true;
    case SafariNavAction::openInBrowser:
      if (!StartInSession({"xdg-open", url.toString(QUrl::FullyEncoded).toStdString()}))
        std::fprintf(stderr, "fernwick-pageapp: xdg-open could not be started\n");
      return false;
    case SafariNavAction::askOpenInBrowser:
      AskOpen(url);
      return false;
    case SafariNavAction::cancel:
      return false;
  }
  return false;
}

void PageHost::AskOpen(const QUrl& url) {
  // A second navigation while the question shows is simply refused.
  if (asking_open_) return;
  asking_open_ = true;
  QPointer<PageHost> self(this);
  QTimer::singleShot(0, this, [self, url] {
    if (!self) return;
    const std::string text = url.toString(QUrl::FullyEncoded).toStdString();
    Alert ask{std::string(W::askOpenTitle), AskOpenLead(self->name_, text)};
    if (self->window_) self->window_->requestActivate();
    self->panels_++;
    const int answer = AskAlert(ask, {std::string(W::cancel), std::string(W::openInBrowser)}, self->dark_);
    if (!self) return;
    self->panels_--;
    if (answer == 1) StartInSession({"xdg-open", text});
    self->asking_open_ = false;
  });
}

template <class Ask, class Reply>
void PageHost::AnswerLater(QObject* request, Ask ask, Reply reply) {
  if (request == nullptr) return;
  Hold(request);
  QPointer<QObject> held(request);
  QPointer<PageHost> self(this);
  QTimer::singleShot(0, this, [self, held, ask = std::move(ask), reply = std::move(reply)] {
    if (!self || !held) return;
    self->panels_++;
    const auto answer = ask(held.data());
    if (self) self->panels_--;
    if (!held) return;
    reply(held.data(), answer);
    Release(held);
  });
}

void PageHost::dialog(QObject* request) {
  // The text accepted (empty but for a prompt), or none when refused.
  auto ask = [dark = dark_](QObject* held) -> std::optional<std::string> {
    const int type = held->property("type").toInt();
    const Alert alert{held->property("message").toString().toStdString(), ""};
    const std::vector<std::string> okCancel{std::string(W::ok), std::string(W::cancel)};
    if (type == kPromptDialog)
      return AskText(alert, held->property("defaultText").toString().toStdString(), okCancel, dark);
    if (type == kConfirmDialog) {
      if (AskAlert(alert, okCancel, dark) != 0) return std::nullopt;
    } else {
      ShowAlert(alert, dark);
    }
    return "";
  };
  AnswerLater(request, ask, [](QObject* held, const std::optional<std::string>& text) {
    if (text) {
      QMetaObject::invokeMethod(held, "dialogAccept", Q_ARG(QString, QString::fromStdString(*text)));
    } else {
      QMetaObject::invokeMethod(held, "dialogReject");
    }
  });
}

void PageHost::chooseFiles(QObject* request) {
  auto ask = [](QObject* held) {
    const int mode = held->property("mode").toInt();
    return ChooseFiles(mode == kOpenMultiple, mode == kUploadFolder, mode == kSave);
  };
  AnswerLater(request, ask, [](QObject* held, const std::optional<std::vector<std::string>>& files) {
    if (files && !files->empty()) {
      QStringList list;
      for (const std::string& f : *files) list << QString::fromStdString(f);
      QMetaObject::invokeMethod(held, "dialogAccept", Q_ARG(QStringList, list));
    } else {
      QMetaObject::invokeMethod(held, "dialogReject");
    }
  });
}

void PageHost::download(QObject* request) {
  auto* d = qobject_cast<QWebEngineDownloadRequest*>(request);
  if (d == nullptr) return;
  const QUrl url = d->url();
  const std::optional<http::URL> address = Address(url);
  if (!address || !nav::downloadStaysLocal(*address, document_.origin)) {
    // Only the document's own downloads stay; any other is judged as the
    // navigation it is.
    d->cancel();
    Decide("download from", url, true, RecentInput());
    return;
  }
  const std::string suggested = d->suggestedFileName().toStdString();
  const std::string shown = app::shellrules::SafariDownload::sanitizeFilename(suggested);
  const std::optional<std::string> path =
      app::shellrules::SafariDownload::destination(DownloadsFolder(), suggested, std::nullopt, downloading_);
  if (!path) {
    d->cancel();
    QPointer<PageHost> self(this);
    QTimer::singleShot(0, this, [self, shown] {
      if (self) ShowAlert({shown + std::string(W::cantDownload), ""}, self->dark_);
    });
    return;
  }
  const std::filesystem::path p(*path);
  downloading_.insert(*path);
  d->setDownloadDirectory(QString::fromStdString(p.parent_path().string()));
  d->setDownloadFileName(QString::fromStdString(p.filename().string()));
  const QString where = QString::fromStdString(*path);
  const QString name = QString::fromStdString(shown);
  connect(d, &QWebEngineDownloadRequest::isFinishedChanged, this, [this, d, where, name] {
    if (d->isFinished()) DownloadEnded(d, where, name);
  });
  d->accept();
}

void PageHost::DownloadEnded(QObject* request, const QString& path, const QString& name) {
  auto* d = qobject_cast<QWebEngineDownloadRequest*>(request);
  downloading_.erase(path.toStdString());
  if (d == nullptr || d->state() == QWebEngineDownloadRequest::DownloadCompleted) return;
  // An answer the server refused, or a download cut off: nothing of it stays.
  QFile::remove(path);
  if (d->state() == QWebEngineDownloadRequest::DownloadInterrupted) {
    std::fprintf(stderr, "fernwick-pageapp: a download was interrupted: %s\n",
                 d->interruptReasonString().toUtf8().constData());
    QPointer<PageHost> self(this);
    QTimer::singleShot(0, this, [self, name] {
      if (self) ShowAlert({name.toStdString() + std::string(W::cantDownload), ""}, self->dark_);
    });
  }
}

void PageHost::rendererEnded() {
  const auto now = std::chrono::steady_clock::now();
  const bool ask = AskAfterRendererEnd(last_crash_, now);
  last_crash_ = now;
  if (!ask) return Reload();
  QPointer<PageHost> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    self->panels_++;
    const int answer = AskAlert({self->name_ + std::string(W::stoppedWorking), std::string(S::crashedLead)},
                                {std::string(S::reload), std::string(S::close)}, self->dark_);
    if (!self) return;
    self->panels_--;
    if (answer == 1) {
      if (self->window_) self->window_->close();
    } else {
      self->Reload();
    }
  });
}

void PageHost::Reload() {
  if (!window_) return;
  QObject* page = window_->property("page").value<QObject*>();
  const std::optional<http::URL> current = page ? Address(page->property("url").toUrl()) : std::nullopt;
  // A page that moved within its site is loaded at its document again.
  const bool moved = nav::onRoute(current, document_.documentPath);
  QMetaObject::invokeMethod(window_, "reloadDocument", Q_ARG(QVariant, moved ? QVariant(document_.address) : QVariant()));
}

void PageHost::findFinished(int matches) { std::fprintf(stderr, "fernwick-pageapp: find in page: %d matches\n", matches); }

void PageHost::printRequested() {
  // Dropped while an alert or chooser of the page shows.
  if (PanelShows()) return;
  Print();
}

void PageHost::Print() {
  if (!window_ || window_->property("page").value<QObject*>() == nullptr) return;
  static int count = 0;
  const QString path = QDir::tempPath() + QStringLiteral("/fernwick-print-%1-%2.pdf").arg(::getpid()).arg(++count);
  QMetaObject::invokeMethod(window_, "printPdf", Q_ARG(QVariant, path));
}

void PageHost::printed(const QString& path, bool ok) {
  if (!ok) {
    std::fprintf(stderr, "fernwick-pageapp: the page could not be printed\n");
    return;
  }
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected() && bus.interface() != nullptr && bus.interface()->isServiceRegistered(kPortal)) {
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      QDBusMessage call = QDBusMessage::createMethodCall(kPortal, "/org/freedesktop/portal/desktop",
                                                         "org.freedesktop.portal.Print", "Print");
      const QString title = window_ ? window_->title() : QString::fromStdString(name_);
      call << QString() << title << QVariant::fromValue(QDBusUnixFileDescriptor(fd))
           << QVariantMap{{QStringLiteral("modal"), true}};
      ::close(fd);  // the message holds its own copy
      auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
      connect(watcher, &QDBusPendingCallWatcher::finished, this, [path](QDBusPendingCallWatcher* w) {
        if (w->isError()) {
          std::fprintf(stderr, "fernwick-pageapp: the print portal refused: %s\n",
                       w->error().message().toUtf8().constData());
          StartInSession({"xdg-open", path.toStdString()});
        } else {
          QFile::remove(path);
        }
        w->deleteLater();
      });
      return;
    }
  }
  StartInSession({"xdg-open", path.toStdString()});
}

}  // namespace fernwick::apphost
