#include "app/webwindow/web_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QWebEngineNavigationRequest>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QRandomGenerator>
#include <QTimer>
#include <QQmlEngine>
#include <QTemporaryFile>
#include <QUrl>
#include <QVariant>
#include <QtWebEngineQuick/QQuickWebEngineProfile>

#include "app/launch/app_defaults.h"
#include "app/shellrules/nav_address.h"
#include "app/shellrules/nav_policy.h"
#include "app/shellrules/trim.h"
#include "app/shellrules/window_address.h"
#include "app/strings/safari_window.h"
#include "app/strings/texts.h"
#include "app/webwindow/page_rules.h"

namespace fernwick::app::webwindow {
namespace {

Q_LOGGING_CATEGORY(lcWeb, "fernwick.webwindow")

namespace nav = shellrules::SafariNavigation;
using shellrules::SafariNavAction;

// A before-unload question this soon after the person chose to lose the
// changes is answered with that choice.
constexpr auto kLeaveConfirmed = std::chrono::seconds(2);
// How often a flush's answer is looked for in the page.
constexpr int kFlushPollMs = 100;

// Saves the page's pending edits, then lets it object to leaving; the
// answer stays in the page under KEY ("yes" or "no"): the engine does not
// wait for a script's promise.
constexpr const char* kFlushScript = R"js((function () {
  const key = "KEY";
  (async function () {
    const save = window.wisp && window.wisp.save;
    if (save && typeof save.flush === "function") {
      try { await save.flush({timeoutMs: 4000}); } catch (e) { return false; }
    }
    const event = new Event("beforeunload", {cancelable: true});
    window.dispatchEvent(event);
    return !event.defaultPrevented;
  })().then(r => { window[key] = r === true ? "yes" : "no"; }, () => { window[key] = "no"; });
  return "";
})())js";

// A second renderer end within this long of the last one asks.
constexpr auto kCrashWindow = std::chrono::seconds(60);

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

bool isBlank(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text.empty() || lower == "about:blank";
}

// The engine's kinds of page dialog and of file chooser.
enum DialogType { kAlert = 0, kConfirm = 1, kPrompt = 2, kBeforeUnload = 3 };
enum FileMode { kOpen = 0, kOpenMultiple = 1, kUploadFolder = 2 };

// A request of the engine's is the script's until it is answered: held by
// the controller in between, and let go with the answer.
QPointer<QObject> hold(QObject* request) {
  QQmlEngine::setObjectOwnership(request, QQmlEngine::CppOwnership);
  return QPointer<QObject>(request);
}
void letGo(QObject* request) {
  if (request && !request->parent()) request->deleteLater();
}

}  // namespace

SafariWebController::SafariWebController(std::optional<http::URL> initialURL, int hostPort, const WebContext& context,
                                         std::function<void(SafariWebController*)> onWillClose, QObject* parent)
    : QObject(parent),
      hostPort_(hostPort),
      initial_(std::move(initialURL)),
      context_(context),
      onWillClose_(std::move(onWillClose)) {
  QQmlComponent c(context_.engine, QUrl(QStringLiteral("qrc:/qt/qml/Fernwick/Web/WebWindow.qml")));
  QObject* made = c.isReady() ? c.createWithInitialProperties(
                                    {{QStringLiteral("controller"), QVariant::fromValue<QObject*>(this)},
                                     {QStringLiteral("profile"), QVariant::fromValue<QObject*>(context_.profile)}})
                              : nullptr;
  window_ = qobject_cast<QQuickWindow*>(made);
  if (!window_) {
    qCWarning(lcWeb, "the web window did not load: %s", qUtf8Printable(c.errorString()));
    delete made;
    return;
  }
  QQmlEngine::setObjectOwnership(window_, QQmlEngine::CppOwnership);
  view_ = window_->findChild<QObject*>(QStringLiteral("webView"));
  window_->setTitle(initial_ ? qs(nav::initialTitle(*initial_)) : QStringLiteral("Fernwick"));
  window_->setMinimumSize(QSize(kMinSize.width, kMinSize.height));
  const QRect area = context_.availableArea ? context_.availableArea() : QRect();
  const QMargins frame = window_->frameMargins();
  const ContentSize size = InitialContentSize({area.width(), area.height()},
                                              {frame.left() + frame.right(), frame.top() + frame.bottom()});
  window_->resize(size.width, size.height);
  if (!area.isEmpty())
    window_->setPosition(area.x() + (area.width() - size.width) / 2, area.y() + (area.height() - size.height) / 2);
  if (context_.defaults)
    if (const double kept = context_.defaults->number(kPageZoomKey); kept > 0 && view_)
      view_->setProperty("zoomFactor", kept);
  QObject::connect(window_, &QQuickWindow::visibleChanged, this, [this](bool visible) {
    if (!visible) willClose();
  });
  window_->installEventFilter(this);
}

SafariWebController::~SafariWebController() {
  // A flush under way still answers: a window gone has nothing left to
  // save.
  for (auto& d : std::exchange(flushWaiting_, {}))
    QTimer::singleShot(0, QCoreApplication::instance(), [d = std::move(d)] { d(true); });
  delete window_.data();
}

void SafariWebController::willClose() {
  if (closedOnce_) return;
  closedOnce_ = true;
  if (window_) window_->removeEventFilter(this);
  // The question may be in its own answer: it goes on the event loop.
  if (question_) {
    question_->close();
    question_->deleteLater();
  }
  if (panel_) panel_->close();
  if (QPointer<QObject> held = std::exchange(heldPanel_, nullptr)) {
    QMetaObject::invokeMethod(held, "dialogReject");
    letGo(held);
  }
  if (onWillClose_) onWillClose_(this);
}

loop::Time SafariWebController::now() const {
  return context_.now ? context_.now() : std::chrono::steady_clock::now();
}

bool SafariWebController::eventFilter(QObject* watched, QEvent* event) {
  // Only the person's own clicks and key presses; the window sees them
  // before the page does.
  if (watched == window_ && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress ||
                             event->type() == QEvent::TouchBegin))
    lastInput_ = now();
  return QObject::eventFilter(watched, event);
}

bool SafariWebController::takeInput() {
  if (!lastInput_ || popupInput_ == lastInput_) return false;
  popupInput_ = lastInput_;
  return true;
}

bool SafariWebController::hasRecentInput() const { return nav::recentInput(lastInput_, now()); }

void SafariWebController::startAsPopup(std::optional<loop::Time> input) {
  isScriptPopup_ = true;
  lastInput_ = input;
}

bool SafariWebController::decideNavigation(const std::optional<http::URL>& url, bool mainFrame, bool gesture) {
  switch (nav::decideInSafariWindow(url, hostPort_, mainFrame, gesture)) {
    case SafariNavAction::allowInWindow:
      return true;
    case SafariNavAction::askOpenInBrowser:
    case SafariNavAction::cancel:
      return false;
    case SafariNavAction::openInBrowser:
      break;
  }
  if (takeInput() && url && context_.openExternalURL) context_.openExternalURL(url->String());
  // An empty pop-up whose only address went to the browser has nothing
  // left to show.
  if (mainFrame && isScriptPopup_ && !lastCommitted_ && window_) {
    closingChecked_ = true;
    QPointer<QQuickWindow> w = window_;
    QMetaObject::invokeMethod(
        this, [w] { if (w) w->close(); }, Qt::QueuedConnection);
  }
  return false;
}

void SafariWebController::navigationRequested(QWebEngineNavigationRequest* request) {
  if (!request) return;
  // A closed window's page goes nowhere.
  if (closedOnce_) return request->reject();
  const std::string text = request->url().toString().toStdString();
  const std::optional<http::URL> url = text.empty() ? std::nullopt : nav::ParseAddress(text);
  const bool gesture =
      nav::isUserGesture(std::nullopt, request->navigationType() == QWebEngineNavigationRequest::LinkClickedNavigation
                                           ? nav::NavigationType::linkActivated
                                           : nav::NavigationType::other) ||
      hasRecentInput();
  if (decideNavigation(url, request->isMainFrame(), gesture)) {
    request->accept();
  } else {
    request->reject();
  }
}

SafariWebController* SafariWebController::openChild(const std::optional<http::URL>& url) {
  SafariWebController* child = context_.openChildWindow ? context_.openChildWindow(url) : nullptr;
  if (!child || !child->webView()) return nullptr;
  child->startAsPopup(lastInput_);
  return child;
}

QObject* SafariWebController::popupRequested(const QUrl& requested, bool userInitiated) {
  if (closedOnce_) return nullptr;
  const bool gesture = userInitiated || hasRecentInput();
  const std::string text = requested.toString().toStdString();
  if (!isBlank(text)) {
    const std::optional<http::URL> target = nav::ParseAddress(text);
    switch (nav::decideInSafariWindow(target, hostPort_, true, gesture)) {
      case SafariNavAction::askOpenInBrowser:
      case SafariNavAction::cancel:
        return nullptr;
      case SafariNavAction::openInBrowser:
        if (takeInput() && target && context_.openExternalURL) context_.openExternalURL(target->String());
        return nullptr;
      case SafariNavAction::allowInWindow:
        if (!gesture || !takeInput()) return nullptr;
        if (SafariWebController* child = openChild(target)) return child->webView();
        return nullptr;
    }
  }
  if (!gesture || !takeInput()) return nullptr;
  if (SafariWebController* child = openChild(std::nullopt)) return child->webView();
  return nullptr;
}

void SafariWebController::pageClosed() {
  closingChecked_ = true;
  if (window_) window_->close();
}

void SafariWebController::rendererEnded(bool normal) {
  // A renderer that ended by itself is one the engine let go (its page
  // lives on elsewhere): no crash.
  if (!window_ || normal || closedOnce_) return;
  const loop::Time t = now();
  const bool ask = lastCrash_ && t - *lastCrash_ < kCrashWindow;
  lastCrash_ = t;
  // While the person is asked what to do about an end, a further end
  // changes nothing: their answer reloads or closes (a reload here too
  // would put a second load beside the one the answer starts).
  if (crashAsked_) return;
  // Reloaded on the event loop: the view takes no load while it reports
  // its renderer's end.
  if (ask) crashAsked_ = true;
  QPointer<SafariWebController> self(this);
  QMetaObject::invokeMethod(
      this,
      [self, ask] {
        if (!self) return;
        if (ask) return self->askAfterCrash();
        self->reloadDocument(false);
      },
      Qt::QueuedConnection);
}

void SafariWebController::askAfterCrash() {
  namespace W = strings::SafariWindow;
  const std::string title = W::crashedTitle(window_ ? window_->title().toStdString() : std::string("Fernwick"));
  ask(title, W::crashedLead, {std::string(W::reload), std::string(W::close)}, [this](int response) {
    crashAsked_ = false;
    if (response != 1) return reloadDocument(false);
    closingChecked_ = true;
    QPointer<QQuickWindow> w = window_;
    QMetaObject::invokeMethod(
        this, [w] { if (w) w->close(); }, Qt::QueuedConnection);
  });
}

void SafariWebController::askLoseChanges(std::string_view lead, std::string_view button,
                                         std::function<void(bool)> done) {
  namespace W = strings::SafariWindow;
  ask(std::string(W::unsavedTitle), lead, {std::string(W::keepOpen), std::string(button)},
      [done = std::move(done)](int response) { done(response == 1); });
}

void SafariWebController::ask(const std::string& title, std::string_view message, std::vector<std::string> buttons,
                              std::function<void(int)> answered) {
  // One question at a time: a second is answered as the first button.
  if (!window_ || question_) return answered(0);
  // The app's question goes before the page's panel, which is declined
  // (the page's next one waits for the question).
  if (panel_) panel_->close();
  QQmlComponent c(context_.engine, QUrl(QStringLiteral("qrc:/qt/qml/Fernwick/Shell/AppAlert.qml")));
  QVariantList list;
  // The first button is the default, Return's.
  for (size_t i = 0; i < buttons.size(); ++i) {
    QVariantMap b{{QStringLiteral("title"), qs(buttons[i])}};
    if (i == 0) b.insert(QStringLiteral("key"), QStringLiteral("return"));
    list.push_back(b);
  }
  auto* q = qobject_cast<QQuickWindow*>(c.createWithInitialProperties(
      {{QStringLiteral("alertTitle"), qs(title)}, {QStringLiteral("message"), qs(message)},
       {QStringLiteral("buttons"), list}}));
  if (!q) {
    qCWarning(lcWeb, "the question did not load: %s", qUtf8Printable(c.errorString()));
    return answered(0);
  }
  QQmlEngine::setObjectOwnership(q, QQmlEngine::CppOwnership);
  question_ = q;
  onAnswer_ = std::move(answered);
  // Modal to this window only: the other windows and the app go on.
  q->setTransientParent(window_);
  q->setModality(Qt::WindowModal);
  q->setPosition(window_->x() + (window_->width() - q->width()) / 2,
                 window_->y() + (window_->height() - q->height()) / 3);
  QObject::connect(q, SIGNAL(answered(int)), this, SLOT(questionAnswered(int)));
  QObject::connect(q, SIGNAL(answered(int)), q, SLOT(close()));
  QObject::connect(q, &QWindow::visibleChanged, q, [q](bool visible) {
    if (!visible) q->deleteLater();
  });
  QPointer<SafariWebController> self(this);
  QObject::connect(q, &QObject::destroyed, this, [self] {
    if (!self || !self->heldPanel_ || !self->window_ || self->closedOnce_) return;
    QPointer<QObject> held = std::exchange(self->heldPanel_, nullptr);
    self->showPanel(held);
  });
  q->show();
  q->raise();
  q->requestActivate();
}

void SafariWebController::panelAnswered(int response) {
  if (QObject* p = sender()) QObject::disconnect(p, nullptr, this, nullptr);
  if (auto answer = std::exchange(onPanelAnswer_, nullptr)) answer(response);
}

void SafariWebController::questionAnswered(int response) {
  // The first answer only: the question says so again as it closes.
  if (QObject* q = sender()) QObject::disconnect(q, nullptr, this, nullptr);
  if (auto answer = std::exchange(onAnswer_, nullptr)) answer(response);
}

void SafariWebController::flushed(std::function<void(bool)> done) {
  const auto later = [this](std::function<void(bool)> d, bool ok) {
    QMetaObject::invokeMethod(
        this, [d = std::move(d), ok] { d(ok); }, Qt::QueuedConnection);
  };
  if (!window_ || !viewURL()) return later(std::move(done), true);
  // A flush under way answers this ask too: the page is asked once (a
  // second close or reload while it saves is no failure of the first).
  flushWaiting_.push_back(std::move(done));
  if (!flushKey_.isEmpty()) return;
  flushKey_ = QStringLiteral("__fernwickFlush") + QString::number(QRandomGenerator::system()->generate64(), 16);
  const QString key = flushKey_;
  QMetaObject::invokeMethod(window_, "pageRun", Q_ARG(QVariant, QString::fromLatin1(kFlushScript).replace("KEY", key)),
                            Q_ARG(QVariant, key));
  // The first of the answer and the time-out passes; the other finds the
  // flush gone (its key no longer the current one).
  auto* poll = new QTimer(this);
  poll->setInterval(kFlushPollMs);
  // One look at a time: the window may close on the answer, and no look
  // is left pending in the engine then.
  flushLooking_ = true;
  QObject::connect(poll, &QTimer::timeout, this, [this, key, poll] {
    if (flushKey_ != key || !window_) return poll->deleteLater();
    if (flushLooking_) return;
    flushLooking_ = true;
    QMetaObject::invokeMethod(window_, "pageRun", Q_ARG(QVariant, QStringLiteral("window['%1']").arg(key)),
                              Q_ARG(QVariant, key));
  });
  poll->start();
  QTimer::singleShot(flushTimeout, Qt::PreciseTimer, this, [this, key] {
    if (flushKey_ != key) return;
    finishFlush(false);
  });
}

void SafariWebController::finishFlush(bool saved) {
  flushKey_.clear();
  for (auto& d : std::exchange(flushWaiting_, {})) d(saved);
}

void SafariWebController::scriptAnswered(const QString& tag, const QVariant& result) {
  if (tag.isEmpty() || tag != flushKey_) return;
  flushLooking_ = false;
  const QString text = result.toString();
  if (text != "yes" && text != "no") return;
  finishFlush(text == "yes");
}

void SafariWebController::readyToLeave(std::string_view lead, std::string_view button,
                                       std::function<void(bool)> done) {
  QPointer<SafariWebController> self(this);
  flushed([self, lead = std::string(lead), button = std::string(button), done = std::move(done)](bool ok) mutable {
    if (!self) return;
    if (ok) return done(true);
    self->askLoseChanges(lead, button, [self, done = std::move(done)](bool lose) {
      if (lose && self) self->leaveConfirmedAt_ = self->now();
      done(lose);
    });
  });
}

void SafariWebController::guarded(std::function<void()> move) {
  namespace W = strings::SafariWindow;
  QPointer<SafariWebController> self(this);
  readyToLeave(W::reloadLead, W::reloadAnyway, [self, move = std::move(move)](bool go) {
    if (go && self) move();
  });
}

bool SafariWebController::mayClose() {
  if (closingChecked_) return true;
  if (!viewURL()) {
    closingChecked_ = true;
    return true;
  }
  QPointer<SafariWebController> self(this);
  flushed([self](bool ok) {
    if (!self) return;
    const auto close = [self] {
      if (!self || !self->window_) return;
      self->closingChecked_ = true;
      self->window_->close();
    };
    if (ok) return close();
    namespace W = strings::SafariWindow;
    self->askLoseChanges(W::closeLead, W::closeAnyway, [close](bool lose) {
      if (lose) close();
    });
  });
  return false;
}

void SafariWebController::pageDialog(QObject* request) {
  if (!request) return;
  if (request->property("type").toInt() == kBeforeUnload) return beforeUnload(request);
  QPointer<QObject> held = hold(request);
  // One panel at a time; while the app asks a question of its own, the
  // page's panel waits for it (the page's script waits too). A closed
  // window asks nothing.
  if (panel_ || heldPanel_ || !window_ || closedOnce_) {
    QMetaObject::invokeMethod(held, "dialogReject");
    return letGo(held);
  }
  if (question_) {
    heldPanel_ = held;
    return;
  }
  showPanel(held);
}

void SafariWebController::showPanel(QObject* request) {
  if (!request || !window_) return;
  const int type = request->property("type").toInt();
  QPointer<QObject> held(request);
  QQmlComponent c(context_.engine, QUrl(QStringLiteral("qrc:/qt/qml/Fernwick/Web/PagePanel.qml")));
  auto* w = qobject_cast<QQuickWindow*>(c.createWithInitialProperties(
      {{QStringLiteral("alertTitle"), request->property("message").toString()},
       {QStringLiteral("kind"), type == kPrompt    ? QStringLiteral("prompt")
                                : type == kConfirm ? QStringLiteral("confirm")
                                                   : QStringLiteral("alert")},
       {QStringLiteral("text"), type == kPrompt ? request->property("defaultText").toString() : QString()}}));
  if (!w) {
    qCWarning(lcWeb, "the page's panel did not load: %s", qUtf8Printable(c.errorString()));
    QMetaObject::invokeMethod(held, "dialogReject");
    return letGo(held);
  }
  QQmlEngine::setObjectOwnership(w, QQmlEngine::CppOwnership);
  panel_ = w;
  // The first button (OK) accepts, with the field's text for a prompt;
  // anything else (Cancel, or the panel gone some other way) declines. An
  // alert is done either way. The first answer only.
  auto done = std::make_shared<bool>(false);
  auto finish = [w, held, type, done](int response) {
    if (std::exchange(*done, true) || !held) return;
    if (response == 0 || type == kAlert) {
      QMetaObject::invokeMethod(held, "dialogAccept",
                                Q_ARG(QString, type == kPrompt ? w->property("text").toString() : QString()));
    } else {
      QMetaObject::invokeMethod(held, "dialogReject");
    }
    letGo(held);
  };
  onPanelAnswer_ = finish;
  QObject::connect(w, SIGNAL(answered(int)), this, SLOT(panelAnswered(int)));
  QObject::connect(w, SIGNAL(answered(int)), w, SLOT(close()));
  QObject::connect(w, &QWindow::visibleChanged, w, [w, finish](bool visible) {
    if (visible) return;
    finish(-1);
    w->deleteLater();
  });
  // Modal to this window only: a page that keeps asking holds its own
  // window, never the others or the app.
  w->setTransientParent(window_);
  w->setModality(Qt::WindowModal);
  w->setPosition(window_->x() + (window_->width() - w->width()) / 2,
                 window_->y() + (window_->height() - w->height()) / 3);
  w->show();
  w->raise();
  w->requestActivate();
}

void SafariWebController::chooseFiles(QObject* request) {
  if (!request) return;
  QPointer<QObject> held = hold(request);
  const int mode = request->property("mode").toInt();
  const auto decline = [held] {
    if (!held) return;
    QMetaObject::invokeMethod(held, "dialogReject");
    letGo(held);
  };
  // A page asks to open files or a folder; the engine's save mode is no
  // file input's.
  if (closedOnce_ || !context_.chooseFiles || (mode != kOpen && mode != kOpenMultiple && mode != kUploadFolder)) return decline();
  context_.chooseFiles(mode == kOpenMultiple, mode == kUploadFolder,
                       [held, decline](std::optional<std::vector<std::string>> chosen) {
                         if (!held) return;
                         if (!chosen || chosen->empty()) return decline();
                         QStringList files;
                         for (const std::string& f : *chosen) files << QUrl::fromLocalFile(qs(f)).toString();
                         QMetaObject::invokeMethod(held, "dialogAccept", Q_ARG(QStringList, files));
                         letGo(held);
                       });
}

void SafariWebController::beforeUnload(QObject* request) {
  if (!request) return;
  ++beforeUnloads_;
  QPointer<QObject> held = hold(request);
  const auto answer = [held](bool leave) {
    if (!held) return;
    QMetaObject::invokeMethod(held, leave ? "dialogAccept" : "dialogReject");
    letGo(held);
  };
  if (leaveConfirmedAt_ && now() - *leaveConfirmedAt_ < kLeaveConfirmed) {
    leaveConfirmedAt_.reset();
    return answer(true);
  }
  namespace W = strings::SafariWindow;
  askLoseChanges(W::leaveLead, W::leaveAnyway, answer);
}

void SafariWebController::loadStarted() {
  leaveConfirmedAt_.reset();
  // A new document answers no search of the one before.
  findAsked_ = false;
  findGivenUp_ = false;
  findWaiting_.clear();
}

std::optional<http::URL> SafariWebController::viewURL() const {
  if (!view_) return std::nullopt;
  const std::string text = view_->property("url").toUrl().toString().toStdString();
  if (isBlank(text)) return std::nullopt;
  return nav::ParseAddress(text);
}

std::optional<http::URL> SafariWebController::currentOrInitialURL() const {
  if (auto v = viewURL()) return v;
  if (lastCommitted_) return lastCommitted_;
  return initial_;
}

void SafariWebController::loadAddress(const std::string& address) {
  if (view_) view_->setProperty("url", QUrl(qs(address)));
}

void SafariWebController::navigate(const http::URL& url) {
  namespace W = strings::SafariWindow;
  QPointer<SafariWebController> self(this);
  readyToLeave(W::leaveLead, W::leaveAnyway, [self, url](bool go) {
    if (go && self) self->load(url);
  });
}

void SafariWebController::load(const http::URL& url) {
  initial_ = url;
  if (!window_) return;
  if (!view_ || view_->property("title").toString().isEmpty()) window_->setTitle(qs(nav::initialTitle(url)));
  loadAddress(url.String());
  emit addressChanged();
}

void SafariWebController::reloadDocument(bool fromOrigin) {
  const std::optional<http::URL> committed = lastCommitted_ ? lastCommitted_ : initial_;
  if (auto target = nav::reloadTarget(viewURL(), committed, hostPort_)) return loadAddress(target->String());
  if (!window_) return;
  QMetaObject::invokeMethod(window_, fromOrigin ? "pageReloadFromOrigin" : "pageReload");
}

bool SafariWebController::updateHostPort(int port) {
  if (port <= 0 || port == hostPort_) return false;
  const int old = std::exchange(hostPort_, port);
  if (initial_)
    if (auto m = nav::moved(*initial_, old, port)) initial_ = m;
  if (lastCommitted_)
    if (auto m = nav::moved(*lastCommitted_, old, port)) lastCommitted_ = m;
  if (auto shown = currentOrInitialURL(); shown && nav::isDashboardHost(nav::cleanHostOf(*shown))) return true;
  if (auto current = viewURL())
    if (auto m = nav::moved(*current, old, port)) loadAddress(m->String());
  return false;
}

double SafariWebController::zoom() const { return view_ ? view_->property("zoomFactor").toDouble() : 1.0; }

void SafariWebController::setZoom(double zoom) {
  if (view_) view_->setProperty("zoomFactor", zoom);
  if (!context_.defaults) return;
  if (auto kept = context_.defaults->setNumber(kPageZoomKey, zoom); !kept)
    qCWarning(lcWeb, "%s", kept.error().message().c_str());
}

void SafariWebController::zoomIn() { setZoom(ZoomIn(zoom())); }
void SafariWebController::zoomOut() { setZoom(ZoomOut(zoom())); }
void SafariWebController::actualSize() { setZoom(1.0); }

void SafariWebController::printPage() {
  if (!window_) return;
  // The page as a PDF in a file of its own; pdfPrinted hands it on.
  QTemporaryFile file(QDir::tempPath() + QStringLiteral("/fernwick-print-XXXXXX.pdf"));
  file.setAutoRemove(false);
  if (!file.open()) {
    qCWarning(lcWeb, "no file to print into: %s", qUtf8Printable(file.errorString()));
    return;
  }
  const QString path = file.fileName();
  file.close();
  QMetaObject::invokeMethod(window_, "pagePrint", Q_ARG(QVariant, path));
}

void SafariWebController::pdfPrinted(const QString& path, bool ok) {
  if (!ok) {
    qCWarning(lcWeb, "the page did not print");
    QFile::remove(path);
    return;
  }
  if (context_.printPDF) {
    context_.printPDF(path.toStdString(), window_ ? window_->title().toStdString() : std::string("Fernwick"));
  } else {
    QFile::remove(path);
  }
}

std::optional<std::string> SafariWebController::copyableAddress() const {
  return nav::copyableAddress(viewURL(), lastCommitted_ ? lastCommitted_ : initial_);
}

void SafariWebController::setFindBar(bool visible) {
  if (findBarVisible_ != visible) {
    findBarVisible_ = visible;
    emit findBarVisibleChanged();
  }
  if (!visible && !findStatus_.isEmpty()) {
    findStatus_.clear();
    emit findStatusChanged();
  }
  if (window_) QMetaObject::invokeMethod(window_, visible ? "focusFind" : "focusPage");
}

void SafariWebController::find(const QString& text, bool backwards) {
  findText_ = text;
  if (text.isEmpty()) {
    if (!findStatus_.isEmpty()) {
      findStatus_.clear();
      emit findStatusChanged();
    }
    findWaiting_.clear();
    // The search under way, if any, is given up; nothing waits on its answer.
    findGivenUp_ = findAsked_;
    findAsked_ = false;
    activeMatch_ = 0;
    if (window_) QMetaObject::invokeMethod(window_, "pageFind", Q_ARG(QVariant, QString()), Q_ARG(QVariant, false));
    return;
  }
  if (findAsked_) {
    if (!findWaiting_.empty() && findWaiting_.back().text != text) findWaiting_.clear();
    if (findWaiting_.size() < kFindSteps) findWaiting_.push_back(FindAsk{text, backwards});
    return;
  }
  askFind(text, backwards);
}

void SafariWebController::askFind(const QString& text, bool backwards) {
  if (!window_) return;
  findAsked_ = true;
  findGivenUp_ = false;
  QMetaObject::invokeMethod(window_, "pageFind", Q_ARG(QVariant, text), Q_ARG(QVariant, backwards));
}

void SafariWebController::findFinished(int matches, int active) {
  const bool givenUp = findGivenUp_;
  findAsked_ = false;
  findGivenUp_ = false;
  if (!findWaiting_.empty()) {
    const FindAsk next = std::move(findWaiting_.front());
    findWaiting_.pop_front();
    askFind(next.text, next.backwards);
    return;
  }
  if (givenUp) return;
  activeMatch_ = active;
  const QString status = matches > 0 || findText_.isEmpty() ? QString() : qs(strings::SafariWindow::findNone);
  if (status == findStatus_) return;
  findStatus_ = status;
  emit findStatusChanged();
}

void SafariWebController::useSelectionForFind() {
  if (window_) QMetaObject::invokeMethod(window_, "pageSelection");
}

void SafariWebController::selectionFound(const QString& text) {
  if (text.isEmpty() || !window_) return;
  QMetaObject::invokeMethod(window_, "setFindText", Q_ARG(QVariant, text));
  setFindBar(true);
  find(text, false);
}

void SafariWebController::titleChanged() { syncTitle(); }

void SafariWebController::urlChanged() {
  if (auto v = viewURL()) lastCommitted_ = v;
  syncTitle();
  emit addressChanged();
}

void SafariWebController::loadFinished() {
  if (auto v = viewURL()) lastCommitted_ = v;
  syncTitle();
  emit addressChanged();
}

void SafariWebController::syncTitle() {
  if (!window_ || !view_) return;
  std::string title = shellrules::TrimWhiteSpace(view_->property("title").toString().toStdString());
  // A page without a title of its own has the engine's stand-in, its
  // address (without the scheme): that is no title.
  const QUrl url = view_->property("url").toUrl();
  if (!title.empty() && (title == url.toString().toStdString() ||
                         title == url.toString(QUrl::RemoveScheme).toStdString() ||
                         "//" + title == url.toString(QUrl::RemoveScheme).toStdString()))
    title.clear();
  if (!title.empty()) return window_->setTitle(qs(title));
  if (auto u = currentOrInitialURL()) window_->setTitle(qs(nav::initialTitle(*u)));
}

void SafariWebController::act(const QString& name) {
  if (!window_) return;
  const std::string n = name.toStdString();
  QPointer<SafariWebController> self(this);
  if (n == "reload" || n == "reloadFromOrigin")
    return guarded([self, fromOrigin = n == "reloadFromOrigin"] {
      if (self) self->reloadDocument(fromOrigin);
    });
  if (n == "back" || n == "forward") {
    if (view_ && view_->property(n == "back" ? "canGoBack" : "canGoForward").toBool())
      guarded([self, back = n == "back"] {
        if (self && self->view_) QMetaObject::invokeMethod(self->view_, back ? "goBack" : "goForward");
      });
    return;
  }
  if (n == "copyAddress") {
    if (auto a = copyableAddress(); a && context_.copyToPasteboard) context_.copyToPasteboard(*a);
    return;
  }
  if (n == "print") return printPage();
  if (n == "showFind") return setFindBar(true);
  if (n == "hideFind") return setFindBar(false);
  if (n == "findNext" || n == "findPrevious") {
    const QString text = window_->property("findText").toString();
    return find(text, n == "findPrevious");
  }
  if (n == "useSelection") return useSelectionForFind();
  if (n == "actualSize") return actualSize();
  if (n == "zoomIn") return zoomIn();
  if (n == "zoomOut") return zoomOut();
  if (n == "close") return (void)window_->close();
  if (n == "minimize") return window_->showMinimized();
  if (n == "zoomWindow")
    return window_->windowStates() & Qt::WindowMaximized ? window_->showNormal() : window_->showMaximized();
  if (n == "fullScreen")
    return window_->windowStates() & Qt::WindowFullScreen ? window_->showNormal() : window_->showFullScreen();
  if (n == "settings" || n == "quit" || n == "openFile") {
    if (context_.appCommand) context_.appCommand(n);
    return;
  }
  if (n == "undo" || n == "redo" || n == "cut" || n == "copy" || n == "paste" || n == "selectAll")
    QMetaObject::invokeMethod(window_, "pageEdit", Q_ARG(QVariant, name));
}

}  // namespace fernwick::app::webwindow
