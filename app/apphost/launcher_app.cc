#include "app/apphost/launcher_app.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMetaObject>
#include <QNetworkCookie>
#include <QQmlComponent>
#include <QScreen>
#include <QTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>
#include <QWebEngineCookieStore>
#include <QtWebChannel/QQmlWebChannel>
#include <QtWebEngineQuick/QQuickWebEngineProfile>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "app/apphost/app_ui.h"
#include "app/apphost/bridge.h"
#include "app/apphost/file_chooser.h"
#include "app/apphost/file_panels.h"
#include "app/apphost/off_main.h"
#include "app/apphost/page_host.h"
#include "app/apphost/powers.h"
#include "app/apphost/spawn.h"
#include "app/apphost/window_methods.h"
#include "app/apphost/window_qml.h"
#include "app/apphost/words.h"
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

constexpr char kZoomKey[] = "PageZoom";
constexpr char kFrameKey[] = "DocumentWindow";
constexpr auto kCookieWait = std::chrono::seconds(2);

std::unique_ptr<HostLink> Reach(const std::string& socket) {
  auto link = OffMain([&] { return HostLink::Connect(socket); });
  return link ? std::move(*link) : nullptr;
}

QVariantMap Words() {
  QVariantMap m;
  for (auto [key, text] : {std::pair{"starting", W::starting}, {"about", W::about}, {"menuFile", W::menuFile},
                           {"menuEdit", W::menuEdit},
                           {"menuView", W::menuView}, {"menuWindow", W::menuWindow}, {"quitLead", W::quitLead},
                           {"close", W::close}, {"undo", W::undo}, {"redo", W::redo}, {"cut", W::cut},
                           {"copy", W::copy}, {"paste", W::paste}, {"selectAll", W::selectAll},
                           {"actualSize", W::actualSize}, {"zoomIn", W::zoomIn}, {"zoomOut", W::zoomOut},
                           {"fullScreen", W::fullScreen}, {"minimize", W::minimize}, {"zoomWindow", W::zoomWindow},
                           {"openInBrowser", W::openInBrowser}, {"showInFiles", app::strings::Menu::showInFinder},
                           {"uninstallLead", W::uninstallAskLead}, {"uninstallEnd", W::uninstallMenuEnd},
                           {"reload", W::reload}, {"hostGone", W::hostGone}, {"openFernwick", W::openFernwick}})
    m.insert(key, Text(text));
  for (auto [key, text] : {std::pair{"print", S::print}, {"findShow", S::findShow}, {"findNext", S::findNext},
                           {"findPrevious", S::findPrevious}, {"findUseSelection", S::findUseSelection},
                           {"findNone", S::findNone}})
    m.insert(key, Text(text));
  return m;
}

std::optional<QUrl> Address(const Launch& l) {
  if (l.type != "launch" || !l.url) return std::nullopt;
  QUrl url(QString::fromStdString(*l.url), QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
  return url;
}

}  // namespace

LauncherApp::LauncherApp(std::optional<LauncherInfo> info, std::string name, std::string secret, std::string data_dir)
    : info_(std::move(info)),
      name_(AppName(name)),
      secret_(std::move(secret)),
      data_dir_(std::move(data_dir)),
      // Without a folder of its own (no app.json), the window keeps no
      // zoom or frame rather than writing beside whatever folder it ran in.
      settings_(data_dir_.empty() ? nullptr
                                  : std::make_unique<QSettings>(QString::fromStdString(data_dir_ + "/window.ini"),
                                                                QSettings::IniFormat)),
      bridge_(new Bridge(this)),
      dark_(DarkDesktop()) {
  SetUpWindowEngine(engine_);
#ifndef QT_NO_SESSIONMANAGER
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& m) { SessionEnds(m); });
#endif
}

LauncherApp::~LauncherApp() {
  delete window_.data();
  // The profile goes before the bridge whose interceptor it holds.
  delete profile_;
  link_.reset();
}

bool LauncherApp::Start() {
  if (!info_) return Refuse("failed");
  if (!info_->owner_uid.empty() && info_->owner_uid != std::to_string(::getuid())) return Refuse("otherAccount");
  // The app may have been ended while the handshake waited.
  return Connect() && !ended_;
}

void LauncherApp::End() {
  ended_ = true;
  bridge_->Quit();
  QCoreApplication::quit();
}

bool LauncherApp::Connect() {
  auto link = Reach(info_->socket_path);
  if (!link) {
    ShowStarting();
    OpenHost();
    // Closing the starting screen ends the wait.
    for (int i = 0; i < kHostTries && !link && !ended_; i++) {
      WaitOnMain(kTryGap);
      link = Reach(info_->socket_path);
    }
    if (ended_) return false;
    if (!link) return Refuse("noHost");
    // The core that came up did not start this window, so it would not
    // take its secret: that core opens the app's window itself.
    link.reset();
    return HandOver();
  }
  auto launch = OffMain([&] { return link->Hello(info_->install_id, ::getpid(), secret_); });
  if (!launch) return Refuse("failed");
  if (launch->type == "refuse" && launch->code == "missing") return MissingLoop(std::move(link), launch->path.value_or(""));
  if (auto url = Address(*launch)) return Started(std::move(link), std::move(*launch), *url);
  return Refuse(launch->code.value_or("failed"), launch->path.value_or(""));
}

bool LauncherApp::Refuse(std::string_view code, std::string_view path) {
  ShowAlert(Refusal(code, name_, path), dark_);
  return false;
}

void LauncherApp::ShowStarting() {
  QQuickWindow* w = DocumentWindow();
  if (w == nullptr) return;
  w->setProperty("starting", true);
  w->show();
  w->raise();
  w->requestActivate();
}

void LauncherApp::OpenHost() {
  const std::string& host = info_->host_app_path;
  if (host.empty() || ::access(host.c_str(), X_OK) != 0) return;
  if (!StartInSession({host, "--no-welcome"})) std::fprintf(stderr, "fernwick-pageapp: could not start %s\n", host.c_str());
}

bool LauncherApp::HandOver() {
  const char* core = std::getenv("FERNWICK_APP_CORE");
  if (core == nullptr || core[0] == '\0') return Refuse("noHost");
  std::vector<std::string> argv{core, "--app", info_->install_id};
  const int code = OffMain([&] { return RunInSession(argv, kHandOverLimit); });
  if (code != 0) return Refuse("noHost");
  return false;
}

LauncherApp::Missing LauncherApp::AskMissing(const std::string& path) {
  switch (AskAlert(Refusal("missing", name_, path),
                   {std::string(W::locateFile), std::string(W::uninstallApp), std::string(W::quit)}, dark_)) {
    case 0:
      return Missing::kLocate;
    case 1:
      return Missing::kUninstall;
    default:
      return Missing::kQuit;
  }
}

bool LauncherApp::ConfirmUninstall() {
  Alert ask{std::string(W::uninstallAskLead) + name_ + std::string(W::uninstallAskEnd), std::string(W::uninstallAskDetail)};
  return AskAlert(ask, {std::string(W::uninstall), std::string(W::cancel)}, dark_) == 0;
}

std::optional<std::string> LauncherApp::PickHTMLFile(const std::string& near) {
  ChooserAsk ask;
  ask.title = Text(W::locateFile);
  ask.filter_name = QStringLiteral("HTML");
  ask.patterns = {"*.html", "*.htm", "*.fernwick", "*.HTML", "*.HTM", "*.FERNWICK"};
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(near).parent_path();
  if (!near.empty() && std::filesystem::is_directory(folder, ec)) ask.folder = QString::fromStdString(folder.string());
  auto chosen = Choose(ask);
  if (!chosen || chosen->empty()) return std::nullopt;
  return chosen->front();
}

bool LauncherApp::MissingLoop(std::unique_ptr<HostLink> link, std::string path) {
  for (;;) {
    switch (AskMissing(path)) {
      case Missing::kQuit:
        return false;
      case Missing::kUninstall: {
        if (!ConfirmUninstall()) continue;
        auto done = OffMain([&] { return link->Ask(Outgoing{"uninstall", {}, {}}); });
        if (done && done->type == "done") return false;
        ShowAlert({std::string(W::uninstallFailed), ""}, dark_);
        continue;
      }
      case Missing::kLocate:
        break;
    }
    auto picked = PickHTMLFile(path);
    if (!picked) continue;
    auto answer = OffMain([&] { return link->Ask(Outgoing{"locate", *picked, {}}); });
    if (!answer) return Refuse("failed");
    if (auto url = Address(*answer)) return Started(std::move(link), std::move(*answer), *url);
    if (answer->code == "notHTML") {
      ShowAlert({std::string(W::notHTML), ""}, dark_);
    } else if (answer->code == "missing") {
      if (answer->path) path = *answer->path;
    } else {
      ShowAlert({std::string(W::locateFailed), ""}, dark_);
    }
  }
}

bool LauncherApp::Started(std::unique_ptr<HostLink> link, Launch launch, const QUrl& url) {
  link_ = std::move(link);
  launch_ = std::move(launch);
  launch_url_ = url;
  moved_file_.reset();
  NoteSocket();
  std::fprintf(stderr, "fernwick-pageapp: %s opens %s%s\n", launch_->title.value_or("").c_str(),
               launch_->url.value_or("").c_str(), launch_->window_key ? " with its window key" : "");
  if (host_ != nullptr) {
    // A later answer for the window that shows the page: it may turn peer
    // connections off, never on again.
    host_->Relaunched(launch_->owner.value_or(""), profile_);
  } else {
    PageHost::Document document{launch_->origin.value_or(""), "/", launch_->owner.value_or(""),
                                launch_->reach.value_or(std::vector<std::string>{}), url};
    if (auto parsed = nav::ParseAddress(url.toString(QUrl::FullyEncoded).toStdString()))
      document.documentPath = nav::cleanDocumentPath(nav::decodedPath(*parsed));
    host_ = new PageHost(name_, std::move(document), dark_, this);
    SetUpBridge();
    Listen();
  }
  Show(url, QString::fromStdString(launch_->title.value_or(name_)));
  ApplyWindowSpec(launch_->window);
  return window_ != nullptr;
}

void LauncherApp::SetUpBridge() {
  const std::string origin = launch_->origin.value_or("");
  bridge_->SetOrigin(QString::fromStdString(origin));
  bridge_->SetWorkerPath(launch_->worker);
  Bridge::Hooks h;
  WirePowers(h);
  h.send = [this](const QByteArray& line) {
    if (!link_ || ended_) return false;
    return link_->Send(std::string_view(line.constData(), static_cast<size_t>(line.size())));
  };
  h.connected = [this] { return link_ != nullptr && !ended_; };
  h.recentInput = [this] { return host_ != nullptr && host_->RecentInput(); };
  h.isDocument = [this, origin](const QUrl& url) {
    if (url.isEmpty() || host_ == nullptr) return false;
    return nav::matchesDocument(nav::ParseAddress(url.toString(QUrl::FullyEncoded).toStdString()), origin,
                                host_->DocumentPath());
  };
  auto page = [this]() -> QObject* { return window_ ? window_->property("page").value<QObject*>() : nullptr; };
  h.currentUrl = [page] {
    QObject* view = page();
    return view != nullptr ? view->property("url").toUrl() : QUrl();
  };
  h.reloadFromOrigin = [this] {
    if (window_ && launch_url_.isValid())
      QMetaObject::invokeMethod(window_, "reloadDocument", Q_ARG(QVariant, QVariant(launch_url_)));
  };
  h.checkedReload = [this] { CheckedReload(true); };
  h.runScript = [page](const QString& script) {
    if (QObject* view = page()) QMetaObject::invokeMethod(view, "runJavaScript", Q_ARG(QString, script));
  };
  AddWindowMethods(h);
  bridge_->SetHooks(std::move(h));
}

void LauncherApp::AddWindowMethods(Bridge::Hooks& h) {
  auto window = [this]() -> QWindow* { return window_.data(); };
  const QString name = QString::fromStdString(name_);
  panels_ = new FilePanels(bridge_, window, name, this);
  // A shortcut's or tray entry's recent use is the window's powers' to tell.
  methods_ = std::make_unique<WindowMethods>(WindowMethods::Hooks{
      window, name, QString::fromStdString("fernwick-pageapp-" + info_->install_id + ".desktop"),
      [this] { return powers_ != nullptr && powers_->ConsumeUserGesture(); }, [this] { ShowWindow(); }});
  h.pick = [this](const QString& key, const QString& method, const QJsonObject& args, const QString& refusal) {
    panels_->Pick(key, method, args, refusal);
  };
  h.windowMethod = [this](const QString& method, const QJsonObject& args) { return methods_->Run(method, args); };
}

void LauncherApp::Listen() {
  // The core's lines are handled on the main thread.
  link_->Listen([this](std::optional<std::string> line) {
    QMetaObject::invokeMethod(this, [this, line = std::move(line)] {
      if (line) {
        // A worker's operation goes on as it came, without being read.
        if (bridge_->heardWorkerLine(*line)) return;
        return HandleHostMessage(*line);
      }
      LostHost();
    }, Qt::QueuedConnection);
  });
}

QQuickWindow* LauncherApp::DocumentWindow() {
  if (window_) return window_;
  QQmlComponent component(&engine_);
  component.setData(kWindowQml, QUrl());
  QObject* made = component.beginCreate(engine_.rootContext());
  auto* w = qobject_cast<QQuickWindow*>(made);
  if (w == nullptr) {
    std::fprintf(stderr, "fernwick-pageapp: the window could not be made: %s\n",
                 component.errorString().toUtf8().constData());
    delete made;
    return nullptr;
  }
  w->setProperty("appName", QString::fromStdString(name_));
  w->setProperty("dark", dark_);
  w->setProperty("words", Words());
  w->setTitle(QString::fromStdString(name_));
  component.completeCreate();
  window_ = w;
  SetPageSize(kFirstSize);
  window_->setMinimumSize(QSize(kLeastSize.width, kLeastSize.height + window_->property("barHeight").toInt()));
  frame_was_saved_ = settings_ && settings_->contains(kFrameKey);
  if (frame_was_saved_) {
    window_->setGeometry(settings_->value(kFrameKey).toRect());
  } else {
    Centre();
  }
  connect(window_, SIGNAL(act(QString)), this, SLOT(Act(QString)));
  // The window hides once closing was checked: the app ends.
  connect(window_, &QWindow::visibleChanged, this, [this](bool visible) {
    // A window hidden in the tray comes back from there.
    if (visible || (powers_ != nullptr && powers_->HiddenInTray())) return;
    SaveFrame();
    End();
  });
  // A window brought to the front while the core is away tries to start it.
  connect(window_, &QWindow::activeChanged, this, [this] {
    if (window_ && window_->isActive() && host_gone_) ComeBack(true);
  });
  return window_;
}

void LauncherApp::Show(const QUrl& url, const QString& title) {
  QQuickWindow* w = DocumentWindow();
  if (w == nullptr) return;
  if (profile_ == nullptr) {
    profile_ = new QQuickWebEngineProfile(this);
    profile_->setStorageName(QString::fromStdString("fernwick-pageapp-" + info_->install_id));
    profile_->setOffTheRecord(false);
    profile_->setPersistentStoragePath(QString::fromStdString(data_dir_));
    // The cache goes into the second window folder.
    profile_->setCachePath(
        QString::fromStdString(pageapps::WindowDataDirs(base::HomeDir().value_or(""), info_->install_id).back()));
    profile_->setHttpUserAgent(profile_->httpUserAgent() + QStringLiteral(" FernwickApp/2"));
    w->setTitle(title);
    const double zoom = settings_ ? settings_->value(kZoomKey, 0.0).toDouble() : 0.0;
    if (zoom > 0) w->setProperty("zoom", zoom);
    profile_->setUrlRequestInterceptor(bridge_->interceptor());
    bridge_->AddUserScripts(profile_);
    w->setProperty("channel", QVariant::fromValue(static_cast<QObject*>(bridge_->channel())));
    if (host_ != nullptr) {
      host_->Attach(w, profile_);
      w->setProperty("printMark", host_->printMark());
      w->setProperty("host", QVariant::fromValue(static_cast<QObject*>(host_)));
    }
    w->setProperty("profile", QVariant::fromValue(static_cast<QObject*>(profile_)));
    w->show();
    w->raise();
    w->requestActivate();
    SetWindowCookie(url);
    w->setProperty("address", url);
    QMetaObject::invokeMethod(w, "load");
    return;
  }
  w->show();
  w->raise();
  w->requestActivate();
}

void LauncherApp::SetWindowCookie(const QUrl& url) {
  if (!launch_ || !launch_->window_key) return;
  auto address = nav::ParseAddress(url.toString(QUrl::FullyEncoded).toStdString());
  auto made = address ? nav::makeWindowCookie(*address, *launch_->window_key) : std::nullopt;
  if (!made) return;
  QWebEngineCookieStore* store = profile_->cookieStore();
  QNetworkCookie cookie(QByteArray::fromStdString(made->name), QByteArray::fromStdString(made->value));
  cookie.setPath(QString::fromStdString(made->path));
  cookie.setHttpOnly(made->httpOnly);
  const QUrl origin(QString::fromStdString(made->originURL));
  // The first load waits until the store has the cookie, for a bounded time.
  QEventLoop loop;
  auto added = connect(store, &QWebEngineCookieStore::cookieAdded, &loop, [&loop, &made](const QNetworkCookie& c) {
    if (c.name().toStdString() == made->name) loop.quit();
  });
  QTimer::singleShot(kCookieWait, &loop, &QEventLoop::quit);
  store->setCookie(cookie, origin);
  loop.exec();
  disconnect(added);
}

void LauncherApp::SetPageSize(Size page) {
  window_->resize(page.width, page.height + window_->property("barHeight").toInt());
}

void LauncherApp::Centre() {
  QScreen* s = window_->screen();
  if (s == nullptr) return;
  const QRect free = s->availableGeometry();
  const QSize whole = window_->size().grownBy(window_->frameMargins());
  window_->setFramePosition(free.topLeft() + QPoint((free.width() - whole.width()) / 2, (free.height() - whole.height()) / 2));
}

void LauncherApp::ApplyWindowSpec(const std::optional<WindowSpec>& wish) {
  if (!wish || !window_) return;
  const int bar = window_->property("barHeight").toInt();
  const Size minimum = MinimumSize(wish);
  if (wish->min_width.value_or(0) > 0 || wish->min_height.value_or(0) > 0)
    window_->setMinimumSize(QSize(minimum.width, minimum.height + bar));
  std::optional<Size> room;
  if (QScreen* s = window_->screen()) {
    const QMargins frame = window_->frameMargins();
    const QRect free = s->availableGeometry();
    room = Size{free.width() - frame.left() - frame.right(), free.height() - frame.top() - frame.bottom() - bar};
  }
  const QSize least = window_->minimumSize();
  const Size current{window_->width(), window_->height() - bar};
  if (auto size = FirstSize(wish, frame_was_saved_, current, room, Size{least.width(), least.height() - bar})) {
    frame_was_saved_ = true;
    SetPageSize(*size);
    Centre();
  }
  if (wish->resizable == false) {
    window_->setMinimumSize(window_->size());
    window_->setMaximumSize(window_->size());
  }
}

void LauncherApp::SetZoom(double zoom) {
  if (window_) window_->setProperty("zoom", zoom);
  if (!settings_) return;
  settings_->setValue(kZoomKey, zoom);
  settings_->sync();
}

void LauncherApp::SaveFrame() {
  // Only a window that showed the page has a frame of the app's own.
  if (!window_ || profile_ == nullptr || !settings_) return;
  if (window_->visibility() == QWindow::FullScreen || window_->visibility() == QWindow::Maximized) return;
  settings_->setValue(kFrameKey, window_->geometry());
  settings_->sync();
}

void LauncherApp::Act(const QString& name) {
  const double zoom = window_ ? window_->property("zoom").toDouble() : 1.0;
  if (name == "close" && powers_ != nullptr && powers_->KeepRunning()) {
    HideInTray();
  } else if (name == "about") {
    ShowAbout();
  } else if (name == "quit" || name == "close") {
    RequestEnd();
  } else if (name == "reload") {
    CheckedReload(false);
  } else if (name == "openInBrowser") {
    OpenInBrowser();
  } else if (name == "showInFiles") {
    ShowInFiles();
  } else if (name == "uninstall") {
    UninstallApp();
  } else if (name == "openFernwick") {
    kept_ = false;
    if (host_gone_) ComeBack(true);
  } else if (name == "print") {
    if (host_ != nullptr) host_->Print();
  } else if (name == "zoomIn") {
    SetZoom(ZoomIn(zoom));
  } else if (name == "zoomOut") {
    SetZoom(ZoomOut(zoom));
  } else if (name == "actualSize") {
    SetZoom(1.0);
  } else if (!window_) {
    return;
  } else if (name == "fullScreen") {
    window_->visibility() == QWindow::FullScreen ? window_->showNormal() : window_->showFullScreen();
  } else if (name == "minimize") {
    window_->showMinimized();
  } else if (name == "zoomWindow") {
    window_->visibility() == QWindow::Maximized ? window_->showNormal() : window_->showMaximized();
  } else {
    QMetaObject::invokeMethod(window_, "edit", Q_ARG(QVariant, QVariant(name)));
  }
}

}  // namespace fernwick::apphost
