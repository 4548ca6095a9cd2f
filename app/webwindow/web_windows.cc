#include "app/webwindow/web_windows.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QScreen>
#include <QtWebEngineQuick/QQuickWebEngineProfile>

#include <algorithm>
#include <cstdlib>

#include "app/platform/downloads_folder.h"
#include "app/platform/xdg_dirs.h"
#include "app/screens/shell/window_manager.h"
#include "app/shellrules/nav_address.h"
#include "app/shellrules/window_address.h"
#include "app/strings/texts.h"
#include "app/webwindow/print_pdf.h"
#include "app/webwindow/print_portal.h"
#include "app/webwindow/web_downloads.h"

namespace fernwick::app::webwindow {
namespace {

namespace nav = shellrules::SafariNavigation;

// How far a new window sits right of and below the last one.
constexpr int kCascade = 24;

void raise(QWindow* w) {
  if (w->windowStates() & Qt::WindowMinimized) w->setWindowStates(w->windowStates() & ~Qt::WindowMinimized);
  w->setVisible(true);
  w->raise();
  w->requestActivate();
}

}  // namespace

std::string AppDataFolder() {
  if (const char* dir = std::getenv("FERNWICK_APP_DATA_DIR"); dir && dir[0] == '/') return dir;
  return platform::DataHome() + "/fernwick";
}

WebWindows::WebWindows(screens::WindowManager& windows, launch::AppDefaults* defaults, QObject* parent)
    : QObject(parent), windows_(windows), defaults_(defaults) {
  downloadsFolder = [] { return platform::DownloadsFolder(); };
  openFile = [](const std::string& path) {
    QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromStdString(path)});
  };
  copyToPasteboard = [](const std::string& text) {
    if (QClipboard* c = QGuiApplication::clipboard()) c->setText(QString::fromStdString(text));
  };
  availableArea = [] {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect();
  };
  profileFolder = AppDataFolder() + "/web";
  chooseFiles = [this](bool multiple, bool folders, std::function<void(std::optional<std::vector<std::string>>)> done) {
    chooseWithZenity(multiple, folders, std::move(done));
  };
}

void WebWindows::chooseWithZenity(bool multiple, bool folders,
                                  std::function<void(std::optional<std::vector<std::string>>)> done) {
  // Waited for on the event loop: the windows keep drawing meanwhile.
  auto* p = new QProcess(this);
  QStringList args{QStringLiteral("--file-selection"), QStringLiteral("--separator=\n"),
                   QStringLiteral("--timeout=120")};
  if (multiple) args << QStringLiteral("--multiple");
  if (folders) args << QStringLiteral("--directory");
  QObject::connect(p, &QProcess::finished, this, [p, done](int code, QProcess::ExitStatus status) {
    p->deleteLater();
    if (status != QProcess::NormalExit || code != 0) return done(std::nullopt);
    std::vector<std::string> paths;
    for (const QString& line : QString::fromUtf8(p->readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
      if (line.startsWith('/')) paths.push_back(line.toStdString());
    if (paths.empty()) return done(std::nullopt);
    done(std::move(paths));
  });
  QObject::connect(p, &QProcess::errorOccurred, this, [p, done](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    std::fputs("Fernwick: no file chooser here (no zenity)\n", stderr);
    p->deleteLater();
    done(std::nullopt);
  });
  p->start(QStringLiteral("zenity"), args);
}

WebWindows::~WebWindows() {
  delete alert_.data();
  controllers_.clear();
  delete downloads_;
  // The engine ends a view's page on its event loop after the view has
  // gone; the profile goes after them.
  if (profile_) profile_->deleteLater();
}

QQuickWebEngineProfile* WebWindows::profile() {
  if (profile_) return profile_;
  profile_ = new QQuickWebEngineProfile;
  profile_->setStorageName(QStringLiteral("fernwick-web"));
  profile_->setOffTheRecord(false);
  profile_->setPersistentStoragePath(QString::fromStdString(profileFolder));
  profile_->setCachePath(QString::fromStdString(profileFolder + "/cache"));
  downloads();
  return profile_;
}

WebDownloads* WebWindows::downloads() {
  if (downloads_) return downloads_;
  WebDownloads::Source source;
  source.portOf = [this](QObject* view) -> std::optional<int> {
    if (SafariWebController* c = controllerOf(view)) return c->hostPort();
    return std::nullopt;
  };
  source.addressOf = [this](QObject* view) -> std::optional<http::URL> {
    if (SafariWebController* c = controllerOf(view)) return c->currentOrInitialURL();
    return std::nullopt;
  };
  source.windowOf = [this](QObject* view) -> QQuickWindow* {
    SafariWebController* c = controllerOf(view);
    return c ? c->window() : nullptr;
  };
  source.recentInputOf = [this](QObject* view) {
    SafariWebController* c = controllerOf(view);
    return c && c->hasRecentInput();
  };
  downloads_ = new WebDownloads(
      &windows_.engine(), profile(), [this] { return downloadsFolder ? downloadsFolder() : platform::DownloadsFolder(); },
      std::move(source), [this](QQuickWindow* over, const QString& message) { showAlert(over, message); });
  return downloads_;
}

SafariWebController* WebWindows::controllerOf(QObject* view) const {
  if (!view) return nullptr;
  for (const auto& c : controllers_)
    if (c->webView() == view) return c.get();
  return nullptr;
}

WebContext WebWindows::context() {
  WebContext c;
  c.engine = &windows_.engine();
  c.profile = profile();
  c.defaults = defaults_;
  c.availableArea = availableArea;
  c.copyToPasteboard = copyToPasteboard;
  c.appCommand = appCommand;
  c.openExternalURL = [this](const std::string& url) {
    if (windows_.openExternalURL) windows_.openExternalURL(url);
  };
  c.now = now;
  c.chooseFiles = [this](bool multiple, bool folders,
                         std::function<void(std::optional<std::vector<std::string>>)> done) {
    if (!chooseFiles) return done(std::nullopt);
    chooseFiles(multiple, folders, std::move(done));
  };
  c.printPDF = [this](const std::string& pdf, const std::string& title) {
    if (!portal_) portal_ = new PrintPortal(this);
    QPointer<WebWindows> self(this);
    portal_->print(pdf, title, [self, pdf, title](bool taken) {
      if (taken || !self) return;
      (void)PrintPDF(pdf, title, self->downloadsFolder ? self->downloadsFolder() : platform::DownloadsFolder(),
                     self->openFile);
    });
  };
  return c;
}

void WebWindows::open(const http::URL& url, int port, bool present) {
  SafariWebController* reused = nullptr;
  for (auto it = controllers_.rbegin(); it != controllers_.rend() && !reused; ++it)
    if (nav::reusesDashboardWindow(url, (*it)->currentOrInitialURL(), port)) {
      reused = it->get();
      reused->updateHostPort(port);
      reused->navigate(url);
    }
  for (auto it = controllers_.rbegin(); it != controllers_.rend() && !reused; ++it)
    if (nav::matchesOpenDocument(url, (*it)->currentOrInitialURL(), port)) {
      reused = it->get();
      reused->updateHostPort(port);
    }
  if (reused) {
    if (present && reused->window()) raise(reused->window());
    return;
  }
  openNew(url, port, true, present);
}

SafariWebController* WebWindows::openNew(const std::optional<http::URL>& url, int port, bool load, bool present) {
  QPointer<QWindow> previous = controllers_.empty() ? nullptr : controllers_.back()->window();
  WebContext shared = context();
  shared.openChildWindow = [this, port](const std::optional<http::URL>& target) {
    return openNew(target, port, false, true);
  };
  auto made = std::make_unique<SafariWebController>(
      url, port, shared, [this](SafariWebController* c) { willClose(c); });
  SafariWebController* c = made.get();
  controllers_.push_back(std::move(made));
  if (!c->window()) {
    controllers_.pop_back();
    return nullptr;
  }
  if (previous) c->window()->setPosition(previous->position() + QPoint(kCascade, kCascade));
  if (load && url) c->load(*url);
  if (present) raise(c->window());
  return c;
}

std::vector<QWindow*> WebWindows::windows() const {
  std::vector<QWindow*> out;
  for (const auto& c : controllers_)
    if (c->window()) out.push_back(c->window());
  return out;
}

bool WebWindows::updateHostPort(int port) {
  bool dashboard = false;
  for (const auto& c : controllers_) dashboard = c->updateHostPort(port) || dashboard;
  return dashboard;
}

void WebWindows::flushBeforeQuit(std::function<void(bool)> done) {
  // The windows as they stand now, oldest first; one that closes on the
  // way counts as saved.
  struct Pass {
    std::vector<QPointer<SafariWebController>> left;
    std::function<void(bool)> done;
  };
  auto pass = std::make_shared<Pass>();
  for (auto it = controllers_.rbegin(); it != controllers_.rend(); ++it) pass->left.emplace_back(it->get());
  pass->done = std::move(done);
  auto next = std::make_shared<std::function<void()>>();
  *next = [pass, weak = std::weak_ptr<std::function<void()>>(next)] {
    while (!pass->left.empty() && !pass->left.back()) pass->left.pop_back();
    if (pass->left.empty()) return pass->done(true);
    QPointer<SafariWebController> c = pass->left.back();
    pass->left.pop_back();
    auto again = weak.lock();
    c->flushed([pass, c, again](bool saved) {
      if (saved || !c) return (*again)();
      namespace W = strings::SafariWindow;
      c->askLoseChanges(W::quitLead, W::quitAnyway, [pass, again](bool quit) {
        if (!quit) return pass->done(false);
        (*again)();
      });
    });
  };
  // The chain holds itself until its last step.
  auto start = next;
  (*start)();
}

void WebWindows::willClose(SafariWebController* controller) {
  auto it = std::find_if(controllers_.begin(), controllers_.end(),
                         [controller](const auto& c) { return c.get() == controller; });
  if (it == controllers_.end()) return;
  // Deleted once the close that reported it has finished.
  it->release()->deleteLater();
  controllers_.erase(it);
}

void WebWindows::showAlert(QQuickWindow* over, const QString& message) {
  QQmlComponent c(&windows_.engine(), QUrl(QStringLiteral("qrc:/qt/qml/Fernwick/Shell/AppAlert.qml")));
  auto* w = qobject_cast<QQuickWindow*>(
      c.createWithInitialProperties({{QStringLiteral("alertTitle"), message},
                                     {QStringLiteral("message"), QString()},
                                     {QStringLiteral("buttons"),
                                      QVariantList{QVariantMap{{QStringLiteral("title"), QStringLiteral("OK")},
                                                               {QStringLiteral("key"), QStringLiteral("return")}}}}}));
  if (!w) return;
  QQmlEngine::setObjectOwnership(w, QQmlEngine::CppOwnership);
  delete alert_.data();
  alert_ = w;
  // Modal to the window the download came from, over its middle.
  w->setTransientParent(over);
  w->setModality(Qt::WindowModal);
  w->setPosition(over->x() + (over->width() - w->width()) / 2, over->y() + (over->height() - w->height()) / 3);
  QObject::connect(w, SIGNAL(answered(int)), w, SLOT(close()));
  QObject::connect(w, &QWindow::visibleChanged, w, [w](bool visible) {
    if (!visible) w->deleteLater();
  });
  w->show();
  w->raise();
  w->requestActivate();
}

}  // namespace fernwick::app::webwindow
