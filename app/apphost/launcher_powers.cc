// LauncherApp and the window's own powers (powers.h): their wiring to the
// page bridge and the window, the window shown again, hidden in the tray
// when the page keeps the app running, and the About box.
#include <QDBusConnection>
#include <QGuiApplication>
#include <QJsonObject>
#include <QVariant>

#include <string>

#include "app/apphost/app_ui.h"
#include "app/apphost/bridge.h"
#include "app/apphost/launcher_app.h"
#include "app/apphost/powers.h"
#include "app/strings/texts.h"
#include "core/apps/launcher_paths/linux_paths.h"
#include "lib/base/dirs.h"

namespace fernwick::apphost {

namespace W = app::strings::AppHost;

void LauncherApp::WirePowers(Bridge::Hooks& h) {
  if (powers_ == nullptr) {
    const std::string id = info_ ? info_->install_id : std::string();
    // The app's icon as its launcher installed it.
    const QString icon = QString::fromStdString(pageapps::DesktopIconPath(base::HomeDir().value_or(""), id));
    powers_ = new Powers(id, QString::fromStdString(name_), icon, QDBusConnection::sessionBus(), this);
    Powers::Hooks p;
    p.signal = [this](const QString& name, const QString& id) {
      bridge_->deliver({{"kind", "signal"}, {"name", name}, {"id", id}});
    };
    p.quit = [this] { RequestEnd(); };
    p.open = [this] { ShowWindow(); };
    p.pageMenus = [this](const QVariantList& menus) {
      if (window_) window_->setProperty("pageMenus", menus);
    };
    powers_->SetHooks(std::move(p));
    if (QQuickWindow* w = DocumentWindow()) {
      powers_->SetWindow(w);
      connect(w, SIGNAL(pagePicked(QString)), powers_, SLOT(PagePicked(QString)));
    }
  }
  h.act = [this](const QString& power, const QString& method, const QJsonObject& args,
                 std::function<void(QJsonObject)> done) { powers_->Act(power, method, args, std::move(done)); };
  h.drop = [this](const QStringList& names) { powers_->Drop(names); };
  h.dropAll = [this] { powers_->DropAll(); };
}

void LauncherApp::ShowWindow() {
  if (powers_ != nullptr) powers_->SetHiddenInTray(false);
  if (!window_) return;
  window_->show();
  window_->raise();
  window_->requestActivate();
}

void LauncherApp::HideInTray() {
  // The page saves first; whatever it answers, the window only hides.
  Flushed([this](bool) {
    if (!window_ || ended_) return;
    if (powers_ == nullptr || !powers_->KeepRunning()) return RequestEnd();
    powers_->SetHiddenInTray(true);
    window_->hide();
  });
}

void LauncherApp::ShowAbout() { ShowAlert({name_, std::string(W::aboutVersion)}, dark_); }

}  // namespace fernwick::apphost
