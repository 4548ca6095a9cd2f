#include "app/screens/settings/offline_card.h"

#include "app/appmodel/app_model.h"
#include "app/hostwire/host_action.h"
#include "app/loop/loop.h"
#include "app/model/raw_values.h"
#include "app/screens/model/model_object.h"
#include "app/screens/model/qs.h"
#include "app/strings/offline.h"

namespace fernwick::app::screens {

OfflineCard::OfflineCard(QObject* parent) : QObject(parent) {}
OfflineCard::~OfflineCard() = default;

void OfflineCard::setModel(QObject* model) {
  if (model == face_) return;
  face_ = model;
  auto* m = qobject_cast<ModelObject*>(model);
  app_ = m ? m->model() : nullptr;
  listening_ = app_ ? app_->onChange.subscribe([this](appmodel::AppModel::Property) { emit changed(); })
                    : appmodel::Listening();
  emit modelChanged();
  emit changed();
}

model::OfflinePolicy OfflineCard::shown() const {
  if (!app_) return {};
  if (auto a = app_->pending("prefs.offlinePolicy"))
    if (const auto* p = std::get_if<hostwire::HostAction::setOfflinePolicy>(&a->value)) return p->value;
  return app_->snapshot().preferences.offlinePolicy;
}

bool OfflineCard::on() const {
  if (!app_) return false;
  if (auto a = app_->pending("prefs.offlineCopies"))
    if (const auto* p = std::get_if<hostwire::HostAction::setOfflineCopies>(&a->value)) return p->value;
  return app_->snapshot().preferences.offlineCopies;
}

QString OfflineCard::mode() const { return qs(model::RawValue(shown().mode)); }
QString OfflineCard::space() const { return qs(model::RawValue(shown().space)); }
bool OfflineCard::limited() const { return shown().limited; }
bool OfflineCard::images() const { return shown().images; }
bool OfflineCard::video() const { return shown().video; }
bool OfflineCard::audio() const { return shown().audio; }
QString OfflineCard::limitText() const { return QString::fromStdString(model::OfflinePolicy::formatLimitMB(shown().limitMB)); }

bool OfflineCard::usable() const { return app_ && (app_->isSample() || app_->snapshot().offline.available); }

bool OfflineCard::controlsDisabled() const {
  if (!app_) return true;
  if (app_->isSample()) return false;
  return !app_->snapshot().offline.available || !app_->can("prefs.set");
}

bool OfflineCard::showsChoices() const { return on() && usable(); }

QString OfflineCard::usage() const {
  if (!app_) return {};
  const model::OfflineState& o = app_->snapshot().offline;
  return QString::fromStdString(strings::Offline::usage(o.bytes, o.files));
}

bool OfflineCard::canClear() const {
  return app_ && app_->snapshot().offline.files != 0 && usable() && (app_->isSample() || app_->can("offline.clear"));
}

void OfflineCard::turnOn() { sendCopies(true); }
void OfflineCard::turnOff() { sendCopies(false); }

void OfflineCard::clear() {
  if (!app_) return;
  app_->send(hostwire::HostAction{hostwire::HostAction::clearOfflineCopies{}});
  followSend();
}

void OfflineCard::setMode(const QString& mode) {
  auto m = model::FromRaw<model::OfflineMode>(mode.toStdString());
  if (!m) return;
  model::OfflinePolicy p = shown();
  p.mode = *m;
  sendPolicy(p);
}

void OfflineCard::setSpace(const QString& space) {
  auto s = model::FromRaw<model::OfflineSpace>(space.toStdString());
  if (!s) return;
  model::OfflinePolicy p = shown();
  p.space = *s;
  sendPolicy(p);
}

void OfflineCard::setLimited(bool limited) {
  model::OfflinePolicy p = shown();
  p.limited = limited;
  sendPolicy(p);
}

void OfflineCard::setMedia(const QString& which, bool on) {
  model::OfflinePolicy p = shown();
  if (which == QLatin1String("images")) p.images = on;
  else if (which == QLatin1String("video")) p.video = on;
  else if (which == QLatin1String("audio")) p.audio = on;
  else return;
  sendPolicy(p);
}

bool OfflineCard::commitLimit(const QString& typed) {
  const auto mb = model::OfflinePolicy::parseLimitMB(typed.toStdString());
  if (!mb) return false;
  model::OfflinePolicy p = shown();
  p.limitMB = *mb;
  sendPolicy(p);
  return true;
}

void OfflineCard::sendPolicy(const model::OfflinePolicy& policy) {
  if (!app_ || policy == shown()) return;
  app_->send(hostwire::HostAction{hostwire::HostAction::setOfflinePolicy{policy}});
  followSend();
}

void OfflineCard::sendCopies(bool value) {
  if (!app_ || value == on()) return;
  app_->send(hostwire::HostAction{hostwire::HostAction::setOfflineCopies{value}});
  followSend();
}

void OfflineCard::followSend() {
  app_->loop().Post([self = QPointer<OfflineCard>(this)] {
    if (self) emit self->changed();
  });
}

}  // namespace fernwick::app::screens
