#include "app/apphost/file_panels.h"

#include <QGuiApplication>
#include <QJsonValue>
#include <QMetaObject>
#include <QWindow>

#include "app/apphost/bridge.h"
#include "app/apphost/file_chooser.h"

namespace fernwick::apphost {

QString PortalParent(QWindow* window) {
  if (window == nullptr || QGuiApplication::platformName() != QStringLiteral("xcb")) return {};
  return QStringLiteral("x11:%1").arg(window->winId(), 0, 16);
}

FilePanels::FilePanels(Bridge* bridge, std::function<QWindow*()> window, QString app_name, QObject* parent)
    : QObject(parent), bridge_(bridge), window_(std::move(window)), app_name_(std::move(app_name)) {}

void FilePanels::Pick(const QString& key, const QString& method, const QJsonObject& args, const QString& refusal) {
  QWindow* window = window_ ? window_() : nullptr;
  if (bridge_ == nullptr) return;
  if (open_ || window == nullptr) return bridge_->end(key, {{"ok", false}, {"code", "busy"}});
  ChooserAsk ask = PickAsk(method, args, app_name_, refusal);
  ask.parent = PortalParent(window);
  open_ = true;
  if (chooser_.joinable()) chooser_.join();  // ended: its answer came back already
  QPointer<FilePanels> self(this);
  chooser_ = std::thread([self, key, ask] {
    std::optional<std::vector<std::string>> chosen = Choose(ask);
    // Dropped when the panels went meanwhile.
    QMetaObject::invokeMethod(self.data(), [self, key, chosen] {
      if (self) self->Chosen(key, chosen);
    }, Qt::QueuedConnection);
  });
}

void FilePanels::Chosen(const QString& key, const std::optional<std::vector<std::string>>& chosen) {
  open_ = false;
  if (bridge_ == nullptr || !bridge_->inFlight(key)) return;
  const QJsonValue value = chosen && !chosen->empty()
                               ? QJsonValue(QJsonObject{{"path", QString::fromStdString(chosen->front())}})
                               : QJsonValue(QJsonValue::Null);
  if (!bridge_->write({{"type", "native"}, {"id", key}, {"value", value}}))
    bridge_->end(key, {{"ok", false}, {"code", "host_gone"}});
}

FilePanels::~FilePanels() {
  if (chooser_.joinable()) chooser_.join();
}

}  // namespace fernwick::apphost
