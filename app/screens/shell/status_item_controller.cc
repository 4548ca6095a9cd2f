#include "app/screens/shell/status_item_controller.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QQuickItem>
#include <QSGRendererInterface>
#include <QScreen>
#include <QSvgRenderer>
#include <QSystemTrayIcon>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/appmodel/app_model.h"
#include "app/appmodel/update_coordinator.h"
#include "app/hostwire/host_action.h"
#include "app/model/raw_values.h"
#include "app/screens/model/qs.h"
#include "app/screens/shell/window_manager.h"
#include "app/strings/menu.h"
#include "app/strings/panel.h"
#include "app/strings/preview.h"
#include "app/strings/updates.h"
#include "app/tessel/symbols.h"

namespace fernwick::app::screens {

namespace {

using appmodel::AppModel;
using appmodel::HostAction;
using controls::MenuRow;
namespace MenuModel = controls::MenuModel;

// One of our tray SVGs at the sizes trays ask for; the kit's filled circle
// when it does not render.
QIcon trayIcon(const QString& name) {
  QSvgRenderer svg(QStringLiteral(":/fernwick/tray/") + name + QStringLiteral(".svg"));
  QIcon icon;
  for (int side : {16, 22, 24, 32, 44, 48, 64}) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (svg.isValid()) {
      QPainter p(&image);
      svg.render(&p);
    } else {
      image = tessel::paintSymbol(QStringLiteral("circle.fill"), QColor(0x6b, 0x72, 0x80), QSize(side, side));
    }
    icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

// A kit symbol as a menu entry's icon, in a grey that reads on light and
// dark menus.
QIcon menuSymbol(const QString& name) {
  return QIcon(QPixmap::fromImage(tessel::paintSymbol(name, QColor(0x6b, 0x72, 0x80), QSize(32, 32))));
}

const model::WaitingItem* waitingOf(const model::HostSnapshot& s, std::string_view id) {
  auto it = std::ranges::find_if(s.waiting, [&](const model::WaitingItem& w) { return w.id == id; });
  return it == s.waiting.end() ? nullptr : &*it;
}

}  // namespace

QPoint PanelOrigin(QPoint point, QSize panel, const QRect& available) {
  int x = point.x() - panel.width() / 2;
  x = std::max(x, available.left() + 8);
  x = std::min(available.left() + available.width() - panel.width() - 8, x);
  int y = point.y() + 6;
  if (y + panel.height() > available.top() + available.height()) y = point.y() - 6 - panel.height();
  return {x, y};
}

QRegion PanelShape(QSize size) {
  constexpr int radius = 12;
  const int w = size.width(), h = size.height();
  if (w < 2 * radius || h < 2 * radius) return QRegion(0, 0, w, h);
  QRegion shape(0, radius, w, h - 2 * radius);
  for (int y = 0; y < radius; ++y) {
    const double dy = radius - y - 0.5;
    const int inset = radius - static_cast<int>(std::lround(std::sqrt(radius * radius - dy * dy)));
    shape += QRect(inset, y, w - 2 * inset, 1);
    shape += QRect(inset, h - 1 - y, w - 2 * inset, 1);
  }
  return shape;
}

namespace TrayMenu {

std::string title(const MenuRow& row, const model::HostSnapshot& snapshot, const controls::MenuUpdatePhase& phase) {
  const std::string_view id = row.id;
  const auto shortOf = [](std::string_view v) { return model::UpdateState::shortVersion(v); };
  if (id == MenuModel::status) {
    const std::string_view kind = row.kind.value_or("");
    if (kind == MenuModel::kindReady) return strings::Menu::restartToUpdate(shortOf(phase.ready));
    if (kind == MenuModel::kindChecking) return std::string(strings::Updates::checking);
    if (kind == MenuModel::kindDownloading) return strings::Updates::downloading(shortOf(phase.downloading));
    return strings::Menu::version(shortOf(snapshot.update.current));
  }
  if (id == MenuModel::syncLine) return strings::Panel::syncLine(snapshot.sync);
  if (id == MenuModel::pauseSync)
    return std::string(snapshot.sync.paused ? strings::Panel::resumeSyncing : strings::Panel::pauseSyncing);
  if (id == MenuModel::needsYou) return strings::Menu::needsYou(snapshot.totalCount());
  if (id == MenuModel::openDashboard) return std::string(strings::Panel::openDashboard);
  if (id == MenuModel::openFile) return std::string(strings::Panel::openAFile);
  if (id == MenuModel::installApp) return std::string(strings::Menu::installApp);
  if (id == MenuModel::recent) return std::string(strings::Panel::recentDocuments);
  if (id == MenuModel::noRecent) return std::string(strings::Menu::noRecent);
  if (id == MenuModel::recoveredChanges) return std::string(strings::Menu::recoveredChanges);
  if (id == MenuModel::settings) return std::string(strings::Menu::settings);
  if (id == MenuModel::checkForUpdates) return std::string(strings::Menu::checkForUpdates);
  if (id == MenuModel::quit) return std::string(strings::Menu::quit);
  if (const model::WaitingItem* w = waitingOf(snapshot, id)) return w->title;
  for (const model::RecentDocument& d : snapshot.documents)
    if (d.id == id) return d.name;
  return "";
}

Command command(std::string_view id) {
  if (id == MenuModel::status) return Command::restartToUpdate;
  if (id == MenuModel::pauseSync) return Command::toggleSync;
  if (id == MenuModel::openDashboard) return Command::openDashboard;
  if (id == MenuModel::openFile) return Command::openAFile;
  if (id == MenuModel::installApp) return Command::installAnApp;
  if (id == MenuModel::recoveredChanges) return Command::openRecoveredChanges;
  if (id == MenuModel::settings) return Command::openSettings;
  if (id == MenuModel::checkForUpdates) return Command::checkForUpdates;
  if (id == MenuModel::quit) return Command::quit;
  return Command::none;
}

}  // namespace TrayMenu

StatusItemController::StatusItemController(std::shared_ptr<AppModel> model, WindowManager& windows, bool tray,
                                           QObject* parent)
    : QObject(parent),
      model_(std::move(model)),
      windows_(windows),
      tray_(tray),
      icon_(trayIcon(QStringLiteral("tray-icon"))),
      alertIcon_(trayIcon(QStringLiteral("tray-icon-alert"))) {
  listening_ = model_->onChange.subscribe([this](AppModel::Property p) {
    if (p == AppModel::Property::snapshot || p == AppModel::Property::seenWaiting)
      QMetaObject::invokeMethod(this, [this] { refreshIcon(); }, Qt::QueuedConnection);
    if (p == AppModel::Property::snapshot || p == AppModel::Property::note || p == AppModel::Property::updaterRev)
      followSize();
  });
  if (tray_) {
    menu_ = std::make_unique<QMenu>();
    connect(menu_.get(), &QMenu::aboutToShow, this, &StatusItemController::menuAboutToShow);
    item_ = std::make_unique<QSystemTrayIcon>();
    item_->setToolTip(QStringLiteral("Fernwick"));
    item_->setContextMenu(menu_.get());
    connect(item_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
      if (r == QSystemTrayIcon::Trigger) clicked(QCursor::pos());
    });
  }
  refreshIcon();
  if (item_) item_->show();
  prepareNext();
}

StatusItemController::~StatusItemController() {
  listening_.stop();
  delete panel_.data();
  delete next_.data();
}

bool StatusItemController::trayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void StatusItemController::refreshIcon() {
  const bool dot = model_->showsDot();
  iconName_ = dot ? QStringLiteral("tray-icon-alert") : QStringLiteral("tray-icon");
  if (item_) item_->setIcon(dot ? alertIcon_ : icon_);
}

void StatusItemController::clicked(QPoint pointer) {
  model_->markWaitingSeen();
  if (panel_ && panel_->isVisible())
    closePanel();
  else
    openPanel(pointer);
}

bool StatusItemController::reopen() {
  if (tray_) return false;
  if (panel_ && panel_->isVisible()) {
    panel_->raise();
    panel_->requestActivate();
  } else {
    openPanel(QCursor::pos());
  }
  return true;
}

controls::MenuUpdatePhase StatusItemController::updatePhase() const {
  controls::MenuUpdatePhase phase;
  if (const auto& u = model_->updater()) {
    phase.checking = u->checking();
    phase.ready = u->prepared().value_or("");
    phase.downloading = u->downloading().value_or("");
  }
  return phase;
}

std::vector<MenuRow> StatusItemController::menuRows() const {
  return MenuModel::rows(controls::MenuInput(model_->snapshot()), updatePhase());
}

void StatusItemController::menuAboutToShow() {
  model_->markWaitingSeen();
  closePanel();
  buildMenu(*menu_);
}

void StatusItemController::buildMenu(QMenu& menu) {
  menu.clear();
  const model::HostSnapshot& snapshot = model_->snapshot();
  const controls::MenuUpdatePhase phase = updatePhase();
  QPointer<StatusItemController> self(this);
  for (const MenuRow& row : menuRows()) {
    if (row.id == MenuModel::separator) {
      menu.addSeparator();
      continue;
    }
    const QString title = qs(TrayMenu::title(row, snapshot, phase));
    if (row.children) {
      QMenu* sub = menu.addMenu(title);
      sub->setEnabled(row.enabled);
      for (const MenuRow& child : *row.children) {
        QAction* a = sub->addAction(qs(TrayMenu::title(child, snapshot, phase)));
        a->setEnabled(child.enabled);
        if (child.enabled)
          connect(a, &QAction::triggered, this, [self, id = child.id] {
            if (self) self->openMenuChild(id);
          });
      }
      continue;
    }
    QAction* a = menu.addAction(title);
    if (row.id == MenuModel::settings) a->setIcon(menuSymbol(QStringLiteral("gearshape")));
    if (row.id == MenuModel::checkForUpdates) a->setIcon(menuSymbol(QStringLiteral("arrow.triangle.2.circlepath")));
    if (row.id == MenuModel::quit) a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    const TrayMenu::Command c = TrayMenu::command(row.id);
    a->setEnabled(row.enabled && c != TrayMenu::Command::none);
    if (a->isEnabled())
      connect(a, &QAction::triggered, this, [self, c] {
        if (self) self->run(c);
      });
  }
}

void StatusItemController::run(TrayMenu::Command command) {
  using C = TrayMenu::Command;
  if (command != C::toggleSync && command != C::quit) closePanel();
  switch (command) {
    case C::none:
      return;
    case C::openDashboard:
      windows_.openBundledDashboard();
      return;
    case C::openSettings:
      windows_.showSettings(model::SettingsPane::general);
      return;
    case C::openAFile:
      model_->chooseAFile();
      return;
    case C::installAnApp:
      model_->chooseAppToInstall();
      return;
    case C::openRecoveredChanges:
      model_->send(HostAction{HostAction::openRecoveredChanges{}});
      return;
    case C::checkForUpdates:
      if (const auto& u = model_->updater()) u->checkNow();
      return;
    case C::restartToUpdate:
      if (const auto& u = model_->updater()) u->restartToUpdate();
      return;
    case C::toggleSync:
      model_->send(HostAction{HostAction::setSyncPaused{!model_->snapshot().sync.paused}});
      return;
    case C::quit:
      if (requestQuit) requestQuit();
      return;
  }
}

void StatusItemController::answer(const model::WaitingItem& item) {
  if (QQuickWindow* w = windows_.prepareRequestPanel(item)) {
    w->show();
    w->raise();
    w->requestActivate();
  }
}

void StatusItemController::openMenuChild(const std::string& id) {
  closePanel();
  const model::HostSnapshot& snapshot = model_->snapshot();
  if (const model::WaitingItem* w = waitingOf(snapshot, id)) {
    if (w->kind == model::WaitingItem::Kind::programRequest) {
      answer(model::WaitingItem(*w));
    } else {
      windows_.showSettings(w->pane());
    }
    return;
  }
  for (const model::RecentDocument& d : snapshot.documents) {
    if (d.id != id) continue;
    if (model_->isSample())
      model_->say(strings::Preview::wouldOpen(d.name));
    else
      model_->send(HostAction{HostAction::openDocument{d.id}});
    return;
  }
}

// The panel.

QSize StatusItemController::contentSize(QQuickWindow* w) {
  QQuickItem* content = w->findChild<QQuickItem*>(QStringLiteral("content"));
  return content ? QSize(qCeil(content->implicitWidth()), qCeil(content->implicitHeight())) : w->size();
}

QQuickWindow* StatusItemController::makePanel() {
  QQuickWindow* w = windows_.makeWindow("PanelWindow", {{QStringLiteral("standalone"), !tray_}});
  if (!w) return nullptr;
  connect(w, SIGNAL(openMenu()), this, SLOT(panelOpenMenu()));
  connect(w, SIGNAL(openDashboard()), this, SLOT(panelOpenDashboard()));
  connect(w, SIGNAL(openSettings(QString)), this, SLOT(panelOpenSettings(QString)));
  connect(w, SIGNAL(answer(QString)), this, SLOT(panelAnswer(QString)));
  connect(w, SIGNAL(quit()), this, SLOT(panelQuit()));
  connect(w, SIGNAL(openFile()), this, SLOT(panelOpenFile()));
  connect(w, SIGNAL(installApp()), this, SLOT(panelInstallApp()));
  connect(w, SIGNAL(restartToUpdate()), this, SLOT(panelRestartToUpdate()));
  connect(w, SIGNAL(openDocument(QString)), this, SLOT(panelOpenDocument(QString)));
  // The shape where the platform has window shapes (offscreen has none).
  if (tray_ && QGuiApplication::platformName() != QLatin1String("offscreen")) {
    const auto shape = [w] { w->setMask(PanelShape(w->size())); };
    connect(w, &QWindow::widthChanged, w, shape);
    connect(w, &QWindow::heightChanged, w, shape);
    shape();
  }
  return w;
}

void StatusItemController::prepareNext() {
  if (next_ || nextQueued_) return;
  nextQueued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        nextQueued_ = false;
        if (next_) return;
        next_ = makePanel();
        QSGRendererInterface* renderer = next_ ? next_->rendererInterface() : nullptr;
        if (renderer && renderer->graphicsApi() == QSGRendererInterface::Software) {
          // The software renderer draws hidden windows too: the panel is
          // laid out and drawn now, at the size its content takes, so that
          // its first frame on the click redraws only what changed since.
          for (int i = 0; i < 3; ++i) {
            next_->grabWindow();
            const QSize size = contentSize(next_);
            if (size == next_->size()) break;
            next_->resize(size);
          }
        }
      },
      Qt::QueuedConnection);
}

void StatusItemController::openPanel(QPoint pointer) {
  closePanel();
  QQuickWindow* w = next_ ? next_.data() : makePanel();
  next_ = nullptr;
  if (!w) return;
  panel_ = w;
  const QSize size = contentSize(w);
  w->resize(size);
  if (tray_) {
    QScreen* screen = QGuiApplication::screenAt(pointer);
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const QPoint origin = PanelOrigin(pointer, size, available);
    w->setPosition(origin);
    // A window manager may place a window it maps as it likes (openbox,
    // now and then, at the screen's corner): once shown, the panel is put
    // back where it belongs.
    connect(
        w, &QQuickWindow::frameSwapped, w,
        [w, origin] {
          if (w->position() != origin) w->setPosition(origin);
        },
        Qt::SingleShotConnection);
    // Losing the focus closes it (after the click that opened it gave it),
    // but not to its own menu, which the gear pops up over it.
    connect(w, &QWindow::activeChanged, this, [this, w] {
      if (panel_ == w && !w->isActive() && w->isVisible() && !QApplication::activePopupWidget()) closePanel();
    });
  } else {
    connect(w, &QWindow::visibleChanged, this, [this, w](bool shown) {
      if (!shown && panel_ == w) closePanel();
    });
  }
  w->show();
  w->raise();
  w->requestActivate();
}

void StatusItemController::closePanel() {
  QQuickWindow* w = std::exchange(panel_, nullptr);
  if (!w) return;
  w->hide();
  w->deleteLater();
  prepareNext();
}

void StatusItemController::followSize() {
  if (!panel_ || sizeQueued_) return;
  sizeQueued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        sizeQueued_ = false;
        // The bindings settle first; then the panel grows down from the
        // same top and left.
        if (QQuickWindow* w = panel_) w->resize(contentSize(w));
      },
      Qt::QueuedConnection);
}

void StatusItemController::panelOpenMenu() {
  if (!panel_) return;
  auto* menu = new QMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  buildMenu(*menu);
  menu->popup(QCursor::pos());
}

void StatusItemController::panelOpenDashboard() { run(TrayMenu::Command::openDashboard); }

void StatusItemController::panelOpenSettings(const QString& pane) {
  closePanel();
  windows_.showSettings(model::FromRaw<model::SettingsPane>(pane.toStdString()).value_or(model::SettingsPane::general));
}

void StatusItemController::panelAnswer(const QString& itemID) {
  closePanel();
  if (const model::WaitingItem* w = waitingOf(model_->snapshot(), itemID.toStdString()))
    answer(model::WaitingItem(*w));
}

void StatusItemController::panelQuit() { run(TrayMenu::Command::quit); }
void StatusItemController::panelOpenFile() { run(TrayMenu::Command::openAFile); }
void StatusItemController::panelInstallApp() { run(TrayMenu::Command::installAnApp); }
void StatusItemController::panelRestartToUpdate() { run(TrayMenu::Command::restartToUpdate); }
void StatusItemController::panelOpenDocument(const QString& documentID) { openMenuChild(documentID.toStdString()); }

}  // namespace fernwick::app::screens
