#include "app/screens/shell/window_manager.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QProcess>
#include <QQmlComponent>
#include <QQuickItem>
#include <QScreen>

#include <algorithm>
#include <filesystem>

#include "app/appmodel/app_model.h"
#include "app/appmodel/request_flow.h"
#include "app/controls/request_queue.h"
#include "app/hostwire/host_action.h"
#include "app/screens/model/qs.h"
#include "app/screens/shell/asking_window.h"
#include "app/launch/app_defaults.h"
#include "app/platform/https_browser.h"
#include "app/platform/loopback_lookup.h"
#include "app/shellrules/fallback_rules.h"
#include "app/shellrules/nav_address.h"
#include "app/screens/model/model_object.h"
#include "app/screens/welcome/welcome_film.h"
#include "app/strings/notify.h"
#include "app/strings/texts.h"
#include "app/tessel/color_scheme.h"
#include "app/tessel/engine_setup.h"

namespace fernwick::app::screens {
namespace {

Q_LOGGING_CATEGORY(lcWindows, "fernwick.screens.shell")

using appmodel::AppModel;
using model::WaitingItem;

constexpr int kSettingsWidth = 840;
constexpr int kSettingsMinHeight = 490;
constexpr int kSettingsMaxHeight = 640;
constexpr auto kCardTime = std::chrono::seconds(6);

// The requests of a snapshot with nothing but their ids and attention
// counts: all that the next observation compares.
model::HostSnapshot attentionOf(const model::HostSnapshot& s) {
  model::HostSnapshot out;
  out.requests.reserve(s.requests.size());
  for (const model::ProgramRequest& r : s.requests) {
    model::ProgramRequest kept;
    kept.id = r.id;
    kept.attention = r.attention;
    out.requests.push_back(std::move(kept));
  }
  return out;
}

const WaitingItem* findItem(const model::HostSnapshot& s, std::string_view id) {
  for (const WaitingItem& w : s.waiting)
    if (w.id == id) return &w;
  return nullptr;
}

const model::ProgramRequest* findRequest(const model::HostSnapshot& s, std::string_view id) {
  for (const model::ProgramRequest& r : s.requests)
    if (r.id == id) return &r;
  return nullptr;
}

// Shows the window where it was (a minimised one back from the taskbar, a
// full-screen one staying so), raises it and asks for the focus.
void raiseWindow(QWindow* w) {
  if (w->windowStates() & Qt::WindowMinimized) w->setWindowStates(w->windowStates() & ~Qt::WindowMinimized);
  w->setVisible(true);
  w->raise();
  w->requestActivate();
}

void centre(QWindow* w, const QRect& area) {
  if (area.isEmpty()) return;
  w->setPosition(area.x() + (area.width() - w->width()) / 2, area.y() + (area.height() - w->height()) / 2);
}

}  // namespace

QSize SettingsWindowSize(qreal fittingHeight) {
  const int h = static_cast<int>(std::ceil(fittingHeight));
  return {kSettingsWidth, std::clamp(h, kSettingsMinHeight, kSettingsMaxHeight)};
}

QPoint NoticeCardOrigin(const QRect& available, QSize card) {
  return {available.x() + available.width() - card.width() - 18, available.y() + 12};
}

WindowManager::WindowManager(std::shared_ptr<AppModel> model, launch::AppDefaults* defaults, QObject* parent)
    : QObject(parent), model_(std::move(model)), defaults_(defaults) {
  openExternalURL = [](const std::string& url) {
    QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromStdString(url)});
  };
  hasBrowser = [] { return platform::HasHttpsBrowser(); };
  defaultBrowserBundleID = [] { return platform::LiveDefaultBrowserBundleID(); };
  resolvesLocalhost = [this](const std::string& host, std::function<void(bool)> done) {
    if (!lookup_) lookup_ = std::make_unique<platform::LoopbackLookup>(model_->loop());
    lookup_->resolvesToLoopback(host, 0.4, std::move(done));
  };
  askingWindowFrame = [](const std::string& appID) { return LiveAskingWindowFrame(appID); };
  screenAreas = [] {
    std::vector<QRect> out;
    for (const QScreen* s : QGuiApplication::screens()) out.push_back(s->availableGeometry());
    return out;
  };
  bundledDashboard = []() -> std::optional<std::string> {
    const std::string page = QCoreApplication::applicationDirPath().toStdString() + "/dashboard-preview.html";
    std::error_code ec;
    if (std::filesystem::is_regular_file(page, ec)) return page;
    return std::nullopt;
  };
  welcomeFilm = [] { return WelcomeFilm(); };
  welcomeTrayIcon = []() -> std::optional<std::string> {
    if (!QFile::exists(QStringLiteral(":/fernwick/tray/tray-icon.svg"))) return std::nullopt;
    return "qrc:/fernwick/tray/tray-icon.svg";
  };
  tessel::installTessel(engine_);
  // The kit's types register once a component imports them: the colour
  // scheme is the engine's own from then on.
  QQmlComponent probe(&engine_);
  probe.setData("import QtQml\nimport Tessel\nQtObject {}\n", QUrl(QStringLiteral("file:///window_manager")));
  delete probe.create();
  if (const int id = qmlTypeId("Tessel", 1, 0, "TesselScheme"); id >= 0)
    scheme_ = engine_.singletonInstance<tessel::TesselScheme*>(id);
  applyAppearance(model_->snapshot().preferences.appearance);
  seen_ = attentionOf(model_->snapshot());
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { quitting_ = true; });
  listening_ = model_->onChange.subscribe([this](AppModel::Property p) {
    if (p != AppModel::Property::snapshot) return;
    QMetaObject::invokeMethod(this, [this] { snapshotChanged(); }, Qt::QueuedConnection);
  });
}

WindowManager::~WindowManager() {
  // The end of the app closes nothing: no close rule runs for these.
  quitting_ = true;
  listening_.stop();
  // Every window made, also one whose deletion is still queued, goes before
  // the Model and the engine it was made with.
  for (const QPointer<QQuickWindow>& w : made_) delete w.data();
  face_.reset();
}

QQuickWindow* WindowManager::makeWindow(const char* type, const QVariantMap& properties) {
  QQmlComponent c(&engine_, QUrl(QStringLiteral("qrc:/qt/qml/Fernwick/Shell/") + type + QStringLiteral(".qml")));
  if (!c.isReady()) {
    qCWarning(lcWindows, "%s did not load: %s", type, qUtf8Printable(c.errorString()));
    return nullptr;
  }
  QVariantMap initial = properties;
  // The windows' one Model, made with the first of them: until then no
  // change of the snapshot is made into QML values.
  if (!face_) face_ = std::make_unique<ModelObject>(model_, engine_);
  initial.insert(QStringLiteral("appModel"), QVariant::fromValue<QObject*>(face_.get()));
  QObject* made = c.createWithInitialProperties(initial);
  auto* w = qobject_cast<QQuickWindow*>(made);
  if (!w) {
    qCWarning(lcWindows, "%s did not load: %s", type, qUtf8Printable(c.errorString()));
    delete made;
    return nullptr;
  }
  QQmlEngine::setObjectOwnership(w, QQmlEngine::CppOwnership);
  std::erase_if(made_, [](const QPointer<QQuickWindow>& p) { return p.isNull(); });
  made_.emplace_back(w);
  return w;
}

QQuickItem* WindowManager::contentOf(QQuickWindow* window) const {
  return window ? window->findChild<QQuickItem*>(QStringLiteral("content")) : nullptr;
}

QRect WindowManager::area() const {
  if (availableArea) return availableArea();
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

void WindowManager::setWelcomeDone() {
  if (!defaults_) return;
  if (auto kept = defaults_->setBoolean(kWelcomeDoneKey, true); !kept)
    qCWarning(lcWindows, "%s", kept.error().message().c_str());
}

// Settings and welcome.

void WindowManager::showSettings(const model::SettingsRoute& route) {
  model_->setRoute(route);
  bool made = false;
  if (!settings_) {
    settings_ = makeWindow("SettingsWindow");
    if (!settings_) return;
    QObject::connect(settings_, SIGNAL(openDashboard()), this, SLOT(settingsOpenDashboard()));
    QObject::connect(settings_, SIGNAL(showWelcome()), this, SLOT(settingsShowWelcome()));
    QObject::connect(settings_, SIGNAL(answer(QString)), this, SLOT(settingsAnswer(QString)));
    QObject::connect(settings_, SIGNAL(openURL(QString)), this, SLOT(settingsOpenURL(QString)));
    QObject::connect(settings_, SIGNAL(showSettings()), this, SLOT(keyShowSettings()));
    QObject::connect(settings_, SIGNAL(quit()), this, SLOT(keyQuit()));
    settings_->setMinimumSize(QSize(kSettingsWidth, kSettingsMinHeight));
    made = true;
  }
  if (!(settings_->windowStates() & Qt::WindowFullScreen)) {
    QQuickItem* content = contentOf(settings_);
    settings_->resize(SettingsWindowSize(content ? content->implicitHeight() : 0));
  }
  if (made) centre(settings_, area());
  closeWelcome();
  raiseWindow(settings_);
}

void WindowManager::showWelcome() {
  closeWelcome();
  QVariantMap given;
  if (auto film = welcomeFilm ? welcomeFilm() : std::nullopt) given.insert(QStringLiteral("film"), QString::fromStdString(*film));
  if (auto icon = welcomeTrayIcon ? welcomeTrayIcon() : std::nullopt)
    given.insert(QStringLiteral("trayIcon"), QString::fromStdString(*icon));
  QQuickWindow* w = makeWindow("WelcomeWindow", given);
  if (!w) return;
  welcome_ = w;
  QObject::connect(w, SIGNAL(openFile()), this, SLOT(welcomeOpenFile()));
  QObject::connect(w, SIGNAL(openDashboard()), this, SLOT(welcomeOpenDashboard()));
  QObject::connect(w, SIGNAL(showSettings()), this, SLOT(keyShowSettings()));
  QObject::connect(w, SIGNAL(quit()), this, SLOT(keyQuit()));
  QObject::connect(w, &QWindow::visibleChanged, this, [this, w](bool visible) {
    if (!visible && !quitting_) welcomeClosed(w);
  });
  centre(w, area());
  raiseWindow(w);
}

void WindowManager::closeWelcome() {
  if (welcome_) welcome_->close();
}

void WindowManager::welcomeClosed(QQuickWindow* window) {
  setWelcomeDone();
  QPointer<QQuickWindow> w(window);
  QMetaObject::invokeMethod(
      this,
      [this, w] {
        if (!w || w->isVisible()) return;
        if (welcome_ == w) welcome_ = nullptr;
        w->deleteLater();
      },
      Qt::QueuedConnection);
}

void WindowManager::settingsOpenDashboard() { openBundledDashboard(); }
void WindowManager::settingsShowWelcome() { showWelcome(); }

void WindowManager::settingsAnswer(const QString& itemID) {
  if (const WaitingItem* item = findItem(model_->snapshot(), itemID.toStdString())) showRequest(*item);
}

void WindowManager::settingsOpenURL(const QString& url) { openHostURL(url.toStdString()); }

void WindowManager::welcomeOpenFile() { model_->chooseAFile(); }

void WindowManager::welcomeOpenDashboard() {
  setWelcomeDone();
  closeWelcome();
  openBundledDashboard();
}

void WindowManager::keyShowSettings() { showSettings(model::SettingsPane::general); }

void WindowManager::keyQuit() {
  if (requestQuit) requestQuit();
}

void WindowManager::inAppWindowShown() {
  if (!welcome_) return;
  setWelcomeDone();
  closeWelcome();
}

std::vector<QWindow*> WindowManager::inAppWindowList() const {
  return inApp_ ? inApp_->windows() : std::vector<QWindow*>{};
}

void WindowManager::handleReopen() {
  const std::vector<QWindow*> inApp = inAppWindowList();
  for (auto it = inApp.rbegin(); it != inApp.rend(); ++it)
    if ((*it)->isVisible() && !((*it)->windowStates() & Qt::WindowMinimized)) return raiseWindow(*it);
  if (settings_ && settings_->isVisible()) return raiseWindow(settings_);
  for (auto it = inApp.rbegin(); it != inApp.rend(); ++it)
    if ((*it)->windowStates() & Qt::WindowMinimized) return raiseWindow(*it);
  showWelcome();
}

// The dashboard and addresses.

void WindowManager::openBundledDashboard() {
  if (model_->isSample()) {
    const auto page = bundledDashboard ? bundledDashboard() : std::nullopt;
    if (page && openExternalURL)
      openExternalURL("file://" + *page);
    else
      model_->say(std::string(strings::Preview::dashboardMissing));
    return;
  }
  if (!settleDashboard()) {
    pendingOpenDashboard_ = true;
    model_->say(std::string(strings::Panel::notReady));
  }
}

void WindowManager::flushPendingOpenDashboard() {
  if (pendingOpenDashboard_) settleDashboard();
}

bool WindowManager::settleDashboard() {
  const model::HostSnapshot& s = model_->snapshot();
  if (s.hostStopped) {
    model_->say(std::string(strings::Panel::hostStopped));
  } else if (!s.host.can.empty()) {
    model_->send(appmodel::HostAction{appmodel::HostAction::openDashboard{}});
  } else {
    return false;
  }
  pendingOpenDashboard_ = false;
  return true;
}

void WindowManager::openHostURL(const std::string& url) {
  const std::optional<http::URL> parsed = shellrules::SafariNavigation::ParseAddress(url);
  if (!parsed) return;
  const int port =
      shellrules::SafariNavigation::explicitPort(*parsed).value_or(static_cast<int>(model_->snapshot().host.port));
  QPointer<WindowManager> self(this);
  shellrules::SafariFallback::shouldUseWindow(
      *parsed, port, defaultBrowserBundleID, resolvesLocalhost,
      [self, url, parsed = *parsed, port](bool inWindow) {
        if (!self) return;
        if (inWindow && self->inApp_) {
          self->inApp_->open(parsed, port, self->presentsSafariWindows);
          self->inAppWindowShown();
        } else if (self->openExternalURL) {
          self->openExternalURL(url);
        }
      },
      hasBrowser);
}

void WindowManager::flushSafariWindowsBeforeQuit(std::function<void(bool)> done) {
  if (!inApp_) return done(true);
  inApp_->flushBeforeQuit(std::move(done));
}

// Observations.

void WindowManager::snapshotChanged() {
  const model::HostSnapshot& now = model_->snapshot();
  applyAppearance(now.preferences.appearance);
  model::HostSnapshot before = std::exchange(seen_, attentionOf(now));
  showRaisedRequest(before, now);
  flushPendingOpenDashboard();
  // The in-app windows follow the core's port; a dashboard among them is
  // opened afresh, once, at the new port.
  if (const int port = static_cast<int>(model_->snapshot().host.port); port >= 1 && inApp_)
    if (inApp_->updateHostPort(port)) openBundledDashboard();
}

void WindowManager::applyAppearance(model::Appearance appearance) {
  if (!scheme_) return;
  switch (appearance) {
    case model::Appearance::system: scheme_->followDesktop(); break;
    case model::Appearance::light: scheme_->setDark(false); break;
    case model::Appearance::dark: scheme_->setDark(true); break;
  }
}

// The request panel.

QQuickWindow* WindowManager::prepareRequestPanel(const WaitingItem& item) {
  if (!model_->can("request.answer")) return nullptr;
  closeWelcome();
  shownItemID_ = item.id;
  const QString id = QString::fromStdString(item.id);
  if (!request_) {
    QQuickWindow* w = makeWindow("RequestPanel", {{QStringLiteral("itemID"), id}});
    if (!w) return nullptr;
    request_ = w;
    QObject::connect(w, SIGNAL(answered(QString, QString, QString, QString)), this,
                     SLOT(requestAnswered(QString, QString, QString, QString)));
    QObject::connect(w, SIGNAL(closeAsked()), this, SLOT(requestCloseAsked()));
    QObject::connect(w, &QWindow::visibleChanged, this, [this, w](bool visible) {
      if (!visible && !quitting_) requestClosed(w);
    });
    // The content's height settles once its lines have wrapped at the
    // panel's width, and changes when it opens a part: the panel follows,
    // as wide as it is.
    if (QQuickItem* content = contentOf(w))
      QObject::connect(content, &QQuickItem::implicitHeightChanged, this, [this, w] {
        if (request_ == w && shownItemID_) fitRequestPanel(WaitingItem{.id = *shownItemID_}, w->width());
      });
  } else {
    request_->setProperty("itemID", id);
  }
  fitRequestPanel(item, std::nullopt);
  return request_;
}

void WindowManager::fitRequestPanel(const WaitingItem& item, std::optional<int> width) {
  if (!request_) return;
  if (QQuickItem* content = contentOf(request_))
    request_->resize(width.value_or(static_cast<int>(std::ceil(content->implicitWidth()))),
                     static_cast<int>(std::ceil(content->implicitHeight())));
  placeRequestPanel(item);
}

void WindowManager::placeRequestPanel(const WaitingItem& item) {
  // The rules work with y growing upward from the primary screen's bottom.
  const QScreen* primary = QGuiApplication::primaryScreen();
  const double h = primary ? primary->geometry().height() : 0;
  auto up = [h](const QRect& r) {
    return controls::Rect{double(r.x()), h - r.y() - r.height(), double(r.width()), double(r.height())};
  };
  std::optional<controls::Rect> asking;
  if (auto app = controls::RequestWindow::askingAppID(item.id, model_->snapshot()); app && askingWindowFrame)
    asking = askingWindowFrame(*app);
  std::vector<controls::Rect> screens;
  for (const QRect& r : screenAreas ? screenAreas() : std::vector<QRect>{}) screens.push_back(up(r));
  const controls::Rect visible = controls::RequestWindow::visibleFrame(asking, screens, up(area()));
  if (visible.isEmpty()) return;
  const controls::Rect f = controls::RequestWindow::frame(request_->width(), request_->height(), asking, visible);
  request_->setGeometry(static_cast<int>(f.x), static_cast<int>(h - f.y - f.height), static_cast<int>(f.width),
                        static_cast<int>(f.height));
}

void WindowManager::showRequest(const WaitingItem& item) {
  if (QQuickWindow* panel = prepareRequestPanel(item)) raiseWindow(panel);
}

void WindowManager::requestAnswered(const QString& itemID, const QString& answer, const QString& path,
                                    const QString& text) {
  const model::HostSnapshot& s = model_->snapshot();
  const WaitingItem* item = findItem(s, itemID.toStdString());
  const model::ProgramRequest* request = item && item->subjectID ? findRequest(s, *item->subjectID) : nullptr;
  if (!request) return;
  QPointer<WindowManager> self(this);
  appmodel::RequestFlow::answer(answer.toStdString(), path.toStdString(), text.toStdString(), *request, *item, model_,
                                [self](controls::RequestMove move) {
                                  if (!self || move.kind == controls::RequestMove::Kind::stay) return;
                                  if (move.item) return self->showRequest(*move.item);
                                  self->shownItemID_.reset();
                                  if (self->request_) self->request_->close();
                                });
}

void WindowManager::requestCloseAsked() {
  if (request_) request_->close();
}

void WindowManager::requestClosed(QQuickWindow* panel) {
  if (auto id = std::exchange(shownItemID_, std::nullopt)) {
    if (auto action = appmodel::RequestFlow::closeAction(*id, model_->snapshot())) model_->send(*action);
  }
  QPointer<QQuickWindow> w(panel);
  QMetaObject::invokeMethod(
      this,
      [this, w] {
        if (!w || w->isVisible() || request_ != w) return;
        request_ = nullptr;
        w->deleteLater();
      },
      Qt::QueuedConnection);
}

void WindowManager::showRaisedRequest(const model::HostSnapshot& before, const model::HostSnapshot& now) {
  const auto raised = controls::RequestAttention::raised(before, now);
  if (!raised) return;
  for (const WaitingItem& w : now.waiting)
    if (w.subjectID == raised->id && w.kind == WaitingItem::Kind::programRequest) return showRequest(w);
}

// Notices.

void WindowManager::open(const model::HostNoticeTarget& target) {
  if (const auto* s = std::get_if<model::HostNoticeTarget::settings>(&target.value)) return showSettings(s->pane);
  const auto& d = std::get<model::HostNoticeTarget::dashboard>(target.value);
  model_->send(appmodel::HostAction{appmodel::HostAction::openDashboard{d.route}});
}

void WindowManager::showNoticeFallback(const model::HostNotice& notice) {
  std::optional<std::string> folder;
  if (notice.folderID)
    if (auto f = model_->snapshot().folder(*notice.folderID)) folder = f->name;
  QPointer<WindowManager> self(this);
  const model::HostNoticeTarget target = notice.opens();
  showCard(QString::fromStdString(strings::Notify::title(notice, folder)), qs(strings::Notify::body(notice)),
           qs(strings::Notify::fallbackNoteLive), qs(strings::Notify::open(notice)), [self, target] {
             if (!self) return;
             if (self->notice_) self->notice_->hide();
             self->open(target);
           });
}

void WindowManager::showNotificationFallback(model::SampleNotification sample) {
  showCard(qs(strings::Notify::title(sample)), qs(strings::Notify::body(sample)), qs(strings::Notify::fallbackNote),
           QString(), nullptr);
}

void WindowManager::showCard(const QString& title, const QString& message, const QString& footnote,
                             const QString& action, std::function<void()> run) {
  QQuickWindow* w = makeWindow("NoticeWindow", {{QStringLiteral("title"), title},
                                                {QStringLiteral("message"), message},
                                                {QStringLiteral("footnote"), footnote},
                                                {QStringLiteral("actionTitle"), action}});
  if (!w) return;
  if (QQuickItem* content = contentOf(w))
    w->resize(static_cast<int>(std::ceil(content->implicitWidth())),
              static_cast<int>(std::ceil(content->implicitHeight())));
  w->setPosition(NoticeCardOrigin(area(), w->size()));
  QObject::connect(w, SIGNAL(triggered()), this, SLOT(noticeTriggered()));
  if (QQuickWindow* old = notice_) {
    old->hide();
    old->deleteLater();
  }
  notice_ = w;
  noticeRun_ = std::move(run);
  w->show();
  QPointer<WindowManager> self(this);
  QPointer<QQuickWindow> card(w);
  model_->loop().PostAfter(kCardTime, [self, card] {
    if (!card) return;
    card->hide();
    if (self && self->notice_ == card) {
      self->notice_ = nullptr;
      self->noticeRun_ = nullptr;
      card->deleteLater();
    }
  });
}

void WindowManager::noticeTriggered() {
  if (auto run = noticeRun_) run();
}

}  // namespace fernwick::app::screens
