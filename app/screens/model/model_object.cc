#include "app/screens/model/model_object.h"

#include <QJSEngine>
#include <QLoggingCategory>
#include <QPointer>

#include "app/appmodel/app_model.h"
#include "app/screens/model/sheet_form.h"
#include "app/screens/model/snapshot_values.h"
#include "app/screens/model/wire_calls.h"

namespace fernwick::app::screens {

const model::HostSnapshot* SnapshotOf(QObject* model) {
  auto* m = qobject_cast<ModelObject*>(model);
  return m ? &m->model()->snapshot() : nullptr;
}
namespace {

Q_LOGGING_CATEGORY(lcModel, "fernwick.screens.model")

using P = appmodel::AppModel::Property;

}  // namespace

ModelObject::ModelObject(std::shared_ptr<appmodel::AppModel> model, QJSEngine& engine, QObject* parent)
    : QObject(parent), model_(std::move(model)), engine_(engine), face_(engine) {
  makeSnapshot();
  makeNote();
  makeRoute();
  makeSheet();
  dot_ = model_->showsDot();
  listening_ = model_->onChange.subscribe([this](P p) { changed(static_cast<int>(p)); });
}

ModelObject::~ModelObject() = default;

bool ModelObject::isSample() const { return model_->isSample(); }
bool ModelObject::showsDot() const { return model_->showsDot(); }
qint64 ModelObject::updaterRev() const { return model_->updaterRev(); }

void ModelObject::changed(int property) {
  switch (static_cast<P>(property)) {
    case P::snapshot:
      makeSnapshot();
      emit snapshotChanged();
      break;
    case P::seenWaiting:
      emit seenWaitingChanged();
      break;
    case P::route:
      makeRoute();
      emit routeChanged();
      break;
    case P::sheet:
      makeSheet();
      emit sheetChanged();
      break;
    case P::note:
      makeNote();
      emit noteChanged();
      break;
    case P::folderChooser:
      emit folderChooserChanged();
      break;
    case P::fileOpener:
      emit fileOpenerChanged();
      break;
    case P::fileTypes:
      emit fileTypesChanged();
      break;
    case P::updater:
      emit updaterChanged();
      break;
    case P::updaterRev:
      emit updaterRevChanged();
      break;
    case P::pending:
      ++pendingRev_;
      emit pendingChanged();
      break;
  }
  // The dot follows the snapshot and the items seen.
  if (const bool dot = model_->showsDot(); dot != dot_) {
    dot_ = dot;
    emit showsDotChanged();
  }
}

void ModelObject::makeSnapshot() {
  // The one of the last make is the model's present snapshot while it took
  // none since, and its previous one when it took one.
  const uint64_t taken = model_->taken();
  const model::HostSnapshot* before = nullptr;
  if (face_.makes() > 0 && taken == taken_) before = &model_->snapshot();
  if (face_.makes() > 0 && taken == taken_ + 1) before = &model_->previous();
  taken_ = taken;
  snapshot_ = face_.make(model_->snapshot(), before);
}

void ModelObject::makeNote() {
  const auto& n = model_->note();
  note_ = n ? QJSValue(QString::fromStdString(*n)) : QJSValue(QJSValue::NullValue);
}

void ModelObject::makeRoute() { route_ = qmlValue(engine_, model_->route().ToJSON()); }

void ModelObject::makeSheet() {
  const auto& s = model_->sheet();
  sheet_ = s ? qmlValue(engine_, sheetJSON(*s)) : QJSValue(QJSValue::NullValue);
}

bool ModelObject::can(const QString& type) const { return model_->can(type.toStdString()); }

std::optional<json::Value> ModelObject::arguments(const QString& type, const QJSValue& args) const {
  if (args.isUndefined() || args.isNull()) return json::Value(nullptr);
  auto a = jsonValue(args);
  if (!a) {
    qCWarning(lcModel, "%s: %s; nothing sent", qUtf8Printable(type), a.error().message().c_str());
    return std::nullopt;
  }
  return std::move(*a);
}

bool ModelObject::send(const QString& type, const QJSValue& args) {
  auto a = arguments(type, args);
  if (!a) return false;
  if (auto sent = sendWire(*model_, type.toStdString(), *a); !sent) {
    qCWarning(lcModel, "%s; nothing sent", sent.error().message().c_str());
    return false;
  }
  return true;
}

bool ModelObject::submit(const QString& type, const QJSValue& args, const QJSValue& done) {
  auto a = arguments(type, args);
  if (!a) return false;
  // The answer may come after this window went: it then reaches nobody.
  QPointer<ModelObject> self(this);
  auto sent = submitWire(*model_, type.toStdString(), *a, [self, done](json::Value outcome) mutable {
    if (self && done.isCallable()) done.call({qmlValue(self->engine_, outcome)});
  });
  if (!sent) {
    qCWarning(lcModel, "%s; nothing sent", sent.error().message().c_str());
    return false;
  }
  return true;
}

void ModelObject::say(const QString& text) { model_->say(text.toStdString()); }

void ModelObject::setRoute(const QJSValue& route) {
  auto v = jsonValue(route);
  auto r = v ? model::SettingsRoute::FromJSON(*v, coding::Path()) : base::Result<model::SettingsRoute>(
                                                                        std::unexpected(v.error()));
  if (!r) {
    qCWarning(lcModel, "setRoute: %s", r.error().message().c_str());
    return;
  }
  model_->setRoute(std::move(*r));
}

void ModelObject::setSheet(const QJSValue& sheet) {
  if (sheet.isNull() || sheet.isUndefined()) {
    model_->setSheet(std::nullopt);
    return;
  }
  auto v = jsonValue(sheet);
  auto s = v ? sheetFromJSON(*v) : base::Result<model::PreviewSheet>(std::unexpected(v.error()));
  if (!s) {
    qCWarning(lcModel, "setSheet: %s", s.error().message().c_str());
    return;
  }
  model_->setSheet(std::move(*s));
}

}  // namespace fernwick::app::screens
