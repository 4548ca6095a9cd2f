// LauncherApp once the window shows the page: the core's lines, saving
// before the window ends or reloads, the File menu's items and the time the
// core is away.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QMetaObject>
#include <QPointer>
#include <QSessionManager>
#include <QTimer>
#include <QVariant>
#include <QtWebEngineQuick/QQuickWebEngineProfile>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/apphost/app_ui.h"
#include "app/apphost/bridge.h"
#include "app/apphost/launcher_app.h"
#include "app/apphost/off_main.h"
#include "app/apphost/page_host.h"
#include "app/apphost/spawn.h"
#include "app/shellrules/document_rules.h"
#include "app/shellrules/nav_address.h"
#include "app/strings/texts.h"
#include "core/apps/launcher_paths/linux_paths.h"
#include "lib/base/dirs.h"

namespace fernwick::apphost {

namespace W = app::strings::AppHost;
namespace S = app::strings::SafariWindow;
namespace nav = app::shellrules::SafariNavigation;

namespace {

constexpr char kFileManager[] = "org.freedesktop.FileManager1";

// The socket file's identity: a core binds its socket anew.
std::pair<long long, long long> SocketIdentity(const std::string& socket) {
  struct stat st {};
  if (::stat(socket.c_str(), &st) != 0) return {0, 0};
  return {static_cast<long long>(st.st_ino), static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec};
}

}  // namespace

QObject* LauncherApp::Page() const { return window_ ? window_->property("page").value<QObject*>() : nullptr; }

void LauncherApp::HandleHostMessage(const std::string& line) {
  const QJsonDocument frame = QJsonDocument::fromJson(QByteArray::fromStdString(line));
  if (frame.isObject() && bridge_->heard(frame.object())) return;
  const std::optional<Incoming> in = DecodeIncoming(line);
  if (!in) return;
  if (in->type == "push" && in->name == "flush") {
    Flushed([this](bool ok) {
      if (link_) link_->Send(Outgoing{"flushed", {}, ok});
    });
  } else if (in->type == "push" && in->name == "quit") {
    RequestEnd();
  } else if (in->type == "push" && in->name == "focus") {
    ShowWindow();
  } else if (in->type == "moved") {
    if (in->path && !in->path->empty()) ApplyMoved(*in->path);
    if (in->file && !in->file->empty()) moved_file_ = *in->file;
  } else if (in->type == "done") {
    std::fprintf(stderr, "fernwick-pageapp: the app was uninstalled\n");
    Uninstalled();
  } else if (in->type == "refuse") {
    closing_checked_ = false;
    ShowAlert({std::string(W::uninstallFailed), ""}, dark_);
  }
}

void LauncherApp::Flushed(std::function<void(bool)> then) {
  // Nothing to save without a page, or before any document of it ran.
  QObject* page = Page();
  if (page == nullptr || page->property("url").toUrl().isEmpty() || bridge_->load() == 0) {
    QTimer::singleShot(0, this, [then = std::move(then)] { then(true); });
    return;
  }
  bridge_->Flush(std::move(then));
}

bool LauncherApp::AskLoseChanges(std::string_view lead, std::string_view button) {
  ShowWindow();
  return AskAlert({std::string(S::unsavedTitle), std::string(lead)}, {std::string(S::keepOpen), std::string(button)},
                  dark_) == 1;
}

void LauncherApp::Decide(std::string_view lead, std::string_view button, std::function<void(bool)> then) {
  deciding_ = true;
  Flushed([this, lead, button, then = std::move(then)](bool ok) {
    const bool go = ok || AskLoseChanges(lead, button);
    deciding_ = false;
    then(go);
  });
}

void LauncherApp::EndProcess() {
  closing_checked_ = true;
  if (window_) window_->setProperty("mayClose", true);
  SaveFrame();
  End();
}

void LauncherApp::RequestEnd() {
  if (ended_) return;
  if (Page() == nullptr || closing_checked_) return EndProcess();
  // One decision at a time: a second Ctrl+Q, Ctrl+W or quit meanwhile
  // changes nothing.
  if (deciding_) return;
  Decide(S::closeLead, S::closeAnyway, [this](bool end) {
    if (end) EndProcess();
  });
}

void LauncherApp::SessionEnds(QSessionManager& manager) {
  if (Page() == nullptr || closing_checked_) return;
  // The page must be asked first, which cannot be waited for here: the
  // logout is cancelled and the person is asked as for a quit.
  if (manager.allowsInteraction()) {
    manager.cancel();
    manager.release();
  }
  QTimer::singleShot(0, this, [this] { RequestEnd(); });
}

void LauncherApp::CheckedReload(bool from_origin) {
  if (Page() == nullptr || deciding_) return;
  Decide(S::reloadLead, S::reloadAnyway, [this, from_origin](bool reload) {
    if (reload) ReloadDocument(from_origin);
  });
}

void LauncherApp::ReloadDocument(bool from_origin) {
  QObject* page = Page();
  if (page == nullptr || !window_) return;
  // A page that moved within its site loads its document again.
  const auto current = nav::ParseAddress(page->property("url").toUrl().toString(QUrl::FullyEncoded).toStdString());
  if (host_ != nullptr && nav::onRoute(current, host_->DocumentPath()) && launch_url_.isValid()) {
    QMetaObject::invokeMethod(window_, "reloadDocument", Q_ARG(QVariant, QVariant(launch_url_)));
    return;
  }
  QMetaObject::invokeMethod(page, from_origin ? "reloadAndBypassCache" : "reload");
}

void LauncherApp::ApplyMoved(const std::string& path) {
  if (host_ == nullptr) return;
  const std::string from = host_->DocumentPath();
  const std::string to = nav::cleanDocumentPath(path);
  const std::string origin = launch_ ? launch_->origin.value_or("") : "";
  if (auto moved = nav::rewriteDocumentURL(launch_url_.toString(QUrl::FullyEncoded).toStdString(), origin, from, to))
    launch_url_ = QUrl(QString::fromStdString(*moved), QUrl::StrictMode);
  host_->Moved(to, launch_url_);
  if (QObject* page = Page())
    QMetaObject::invokeMethod(page, "runJavaScript",
                              Q_ARG(QString, QString::fromStdString(nav::replacePathScript(from, to))));
}

void LauncherApp::OpenInBrowser() {
  QUrl url;
  if (QObject* page = Page()) url = page->property("url").toUrl();
  if (url.isEmpty()) url = launch_url_;
  if (url.isEmpty() || !url.isValid()) return;
  if (!StartInSession({"xdg-open", url.toString(QUrl::FullyEncoded).toStdString()}))
    std::fprintf(stderr, "fernwick-pageapp: xdg-open could not be started\n");
}

void LauncherApp::ShowInFiles() {
  const std::string file = moved_file_ ? *moved_file_ : (launch_ ? launch_->path.value_or("") : "");
  if (file.empty()) return;
  const std::string folder = std::filesystem::path(file).parent_path().string();
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || bus.interface() == nullptr || !bus.interface()->isServiceRegistered(kFileManager)) {
    StartInSession({"xdg-open", folder});
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(kFileManager, "/org/freedesktop/FileManager1", kFileManager,
                                                     "ShowItems");
  call << QStringList{QUrl::fromLocalFile(QString::fromStdString(file)).toString(QUrl::FullyEncoded)} << QString();
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [folder](QDBusPendingCallWatcher* w) {
    if (w->isError()) {
      std::fprintf(stderr, "fernwick-pageapp: the file manager refused: %s\n", w->error().message().toUtf8().constData());
      StartInSession({"xdg-open", folder});
    }
    w->deleteLater();
  });
}

void LauncherApp::UninstallApp() {
  if (deciding_) return;
  if (window_) window_->requestActivate();
  if (!ConfirmUninstall()) return;
  // The question waits in an event loop of its own, during which a quit
  // from the tray or the session's end may have begun deciding.
  if (deciding_) return;
  if (!link_) {
    ShowAlert({std::string(W::uninstallFailed), ""}, dark_);
    return;
  }
  Decide(S::closeLead, S::closeAnyway, [this](bool go) {
    if (!go) return;
    // The core asks the window to quit before it removes the app, then
    // answers "done", which ends the process, or "refuse": the check was
    // passed, unless the core refuses.
    closing_checked_ = true;
    std::fprintf(stderr, "fernwick-pageapp: asks the core to uninstall the app\n");
    if (!link_ || !link_->Send(Outgoing{"uninstall", {}, {}})) {
      closing_checked_ = false;
      ShowAlert({std::string(W::uninstallFailed), ""}, dark_);
    }
  });
}

void LauncherApp::Uninstalled() {
  closing_checked_ = true;
  if (window_) window_->setProperty("mayClose", true);
  // The core removed the app's window folders: nothing may write there
  // again, so the page and its profile end before the process, the frame
  // is not kept, and what the engine wrote on its way out goes once the
  // application is over (Removed).
  DropPage();
  if (!data_dir_.empty()) removed_.push_back(data_dir_);
  if (info_) removed_.push_back(pageapps::WindowDataDirs(base::HomeDir().value_or(""), info_->install_id).back());
  End();
}

void LauncherApp::DropPage() {
  if (profile_ == nullptr || !window_) return;
  window_->setProperty("profile", QVariant::fromValue(static_cast<QObject*>(nullptr)));
  // The view goes first: the engine keeps a profile that pages still use.
  for (int i = 0; i < 100 && Page() != nullptr; i++) WaitOnMain(std::chrono::milliseconds(20));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  delete profile_;
  profile_ = nullptr;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void LauncherApp::LostHost() {
  bridge_->hostLost();
  link_.reset();
  if (ended_ || closing_checked_) return;
  host_gone_ = true;
  if (window_) window_->setProperty("hostGone", true);
  std::fprintf(stderr, "fernwick-pageapp: the core went away\n");
  WatchHost();
  if (window_ && window_->isActive()) {
    QPointer<LauncherApp> self(this);
    QTimer::singleShot(kWatchGap, this, [self] {
      if (self && self->host_gone_ && self->window_ && self->window_->isActive()) self->ComeBack(true);
    });
  }
}

void LauncherApp::WatchHost() {
  if (host_watch_ == nullptr) {
    host_watch_ = new QTimer(this);
    host_watch_->setInterval(kWatchGap);
    connect(host_watch_, &QTimer::timeout, this, [this] { ComeBack(false); });
  }
  host_watch_->start();
}

void LauncherApp::NoteSocket() { socket_identity_ = info_ ? SocketIdentity(info_->socket_path) : std::pair{0LL, 0LL}; }

bool LauncherApp::HostBack() {
  // A core that is ending still answers on its socket for a while: only a
  // socket bound since the link was made is another core's.
  if (!info_ || SocketIdentity(info_->socket_path) == socket_identity_) return false;
  return OffMain([&] { return HostLink::Connect(info_->socket_path).has_value(); });
}

void LauncherApp::ComeBack(bool start_host) {
  if (!host_gone_ || !info_ || coming_back_ || deciding_ || ended_ || kept_) return;
  coming_back_ = true;
  bool back = HostBack();
  if (!back && start_host) {
    OpenHost();
    for (int i = 0; i < kHostTries && !back && !ended_; i++) {
      WaitOnMain(kTryGap);
      back = HostBack();
    }
  }
  // The waits above let the person close or reload meanwhile; that
  // decision goes first, and the next look at the core tries again.
  if (!back || ended_ || deciding_) {
    coming_back_ = false;
    return;
  }
  // The core that answers did not start this window, so it would not take
  // its secret: the window hands the app over to it, after the check.
  if (host_watch_ != nullptr) host_watch_->stop();
  Decide(S::reloadLead, S::reloadAnyway, [this](bool go) {
    if (!go) {
      // The page stays as it is, with the bar and without the watch; only
      // "Open Fernwick" tries again.
      coming_back_ = false;
      kept_ = true;
      return;
    }
    const char* core = std::getenv("FERNWICK_APP_CORE");
    if (core == nullptr || core[0] == '\0') {
      coming_back_ = false;
      return WatchHost();
    }
    // Chromium lets one process hold the profile: this one lets it go
    // before the new window opens it.
    SaveFrame();
    DropPage();
    // A core that has just bound its socket may not have taken its apps
    // in yet: the hand-over is tried again for a while.
    std::vector<std::string> argv{core, "--app", info_->install_id};
    int code = -1;
    for (int i = 0; i <= kHostTries && code != 0 && !ended_; i++) {
      if (i > 0) WaitOnMain(kTryGap);
      code = OffMain([&] { return RunInSession(argv, kHandOverLimit); });
    }
    if (code == 0) {
      closing_checked_ = true;
      window_->setProperty("mayClose", true);
      return End();
    }
    std::fprintf(stderr, "fernwick-pageapp: the hand-over to the core ended with %d\n", code);
    // The page comes back here, still without the core.
    Show(launch_url_, window_ ? window_->title() : QString());
    coming_back_ = false;
    WatchHost();
  });
}

}  // namespace fernwick::apphost
