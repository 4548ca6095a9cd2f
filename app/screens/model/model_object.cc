#include "app/screens/model/model_object.h"

#include <QJSEngine>
#include <QLoggingCategory>
#include <QPointer>

#include "app/hostwire/action_from_wire.h"
#include "app/screens/model/sheet_form.h"
#include "app/screens/model/snapshot_values.h"

namespace fernwick::app::screens {
namespace {

Q_LOGGING_CATEGORY(lcModel, "fernwick.screens.model")

using P = appmodel::AppModel::Property;

QJSValue refusalValue(QJSEngine& engine, const hostwire::HostRefusal& r) {
  json::Object out;
  out.Set("code", json::Value(r.code));
  out.Set("text", json::Value(r.text));
  out.Set("retryable", json::Value(r.retryable));
  out.Set("field", r.field ? json::Value(*r.field) : json::Value(nullptr));
  out.Set("subjectID", r.subjectID ? json::Value(*r.subjectID) : json::Value(nullptr));
  return qmlValue(engine, json::Value(std::move(out)));
}

}  // namespace

ModelObject::ModelObject(std::shared_ptr<appmodel::AppModel> model, QJSEngine& engine, QObject* parent)
    : QObject(parent), model_(std::move(model)), engine_(engine), face_(engine) {
  makeSnapshot();
  makeNote();
  makeRoute();
  makeSheet();
  dot_ = model_->showsDot();
  listening_ = model_->onChange.subscribe([this](P p) { changed(p); });
}

ModelObject::~ModelObject() = default;

void ModelObject::changed(P p) {
  switch (p) {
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
  }
  // The dot follows the snapshot and the items seen.
  if (const bool dot = model_->showsDot(); dot != dot_) {
    dot_ = dot;
    emit showsDotChanged();
  }
}

void ModelObject::makeSnapshot() { snapshot_ = face_.make(model_->snapshot()); }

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

std::optional<hostwire::HostAction> ModelObject::action(const QString& type, const QJSValue& args) const {
  base::Result<json::Value> a = json::Value(json::Object());
  if (!args.isUndefined() && !args.isNull()) a = jsonValue(args);
  if (a && !a->IsObject()) a = base::Fail("screens: an action's arguments are one object");
  if (!a) {
    qCWarning(lcModel, "%s: %s; nothing sent", qUtf8Printable(type), a.error().message().c_str());
    return std::nullopt;
  }
  auto made = hostwire::actionFromWire(type.toStdString(), a->object());
  if (!made) {
    qCWarning(lcModel, "%s; nothing sent", made.error().message().c_str());
    return std::nullopt;
  }
  return std::move(*made);
}

bool ModelObject::send(const QString& type, const QJSValue& args) {
  auto a = action(type, args);
  if (!a) return false;
  model_->send(std::move(*a));
  return true;
}

bool ModelObject::submit(const QString& type, const QJSValue& args, const QJSValue& done) {
  auto a = action(type, args);
  if (!a) return false;
  // The answer may come after this window went: it then reaches nobody.
  QPointer<ModelObject> self(this);
  model_->submit(std::move(*a), [self, done](hostwire::HostOutcome outcome) mutable {
    if (!self || !done.isCallable()) return;
    QJSValue result = self->engine_.newObject();
    if (const auto* r = std::get_if<hostwire::HostOutcome::refused>(&outcome.value))
      result.setProperty(QStringLiteral("refused"), refusalValue(self->engine_, r->refusal));
    else
      result.setProperty(QStringLiteral("done"), true);
    done.call({result});
  });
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
