#include "app/screens/settings/settings_face.h"

#include <QFile>
#include <QJSEngine>

#include "app/appmodel/app_model.h"
#include "app/controls/page_text.h"
#include "app/controls/settings_controls.h"
#include "app/model/raw_values.h"
#include "app/screens/model/model_object.h"
#include "app/screens/model/qs.h"
#include "app/screens/model/sheet_form.h"
#include "app/screens/model/snapshot_values.h"
#include "app/screens/settings/settings_routes.h"

namespace fernwick::app::screens {
namespace {

QVariantMap viewOf(std::string_view view) {
  const QString v = qs(view);
  return {{QStringLiteral("view"), v},
          {QStringLiteral("landed"), SettingsViewLanded(v)},
          {QStringLiteral("url"), SettingsViewURL(v)}};
}

// The modules whose views the window shows, searched in this order:
// Fernwick.Settings, then a pane's own module (Fernwick.Apps, Fernwick.Sync,
// Fernwick.Folders).
QString viewFolder(const QString& view) {
  for (const QString& folder : {QStringLiteral("/qt/qml/Fernwick/Settings/"), QStringLiteral("/qt/qml/Fernwick/Apps/"),
                                QStringLiteral("/qt/qml/Fernwick/Sync/"), QStringLiteral("/qt/qml/Fernwick/Folders/")})
    if (QFile::exists(QStringLiteral(":") + folder + view + ".qml")) return folder;
  return QStringLiteral("/qt/qml/Fernwick/Settings/");
}

}  // namespace

QString SettingsViewURL(const QString& view) { return QStringLiteral("qrc:") + viewFolder(view) + view + ".qml"; }

bool SettingsViewLanded(const QString& view) {
  return QFile::exists(QStringLiteral(":") + viewFolder(view) + view + ".qml");
}

QJSValue SettingsFace::keep(const QString& question, QVariant made) const {
  QJSEngine* engine = qjsEngine(this);
  if (!engine) return QJSValue(QJSValue::UndefinedValue);
  if (kept_.size() >= 64 && !kept_.contains(question)) kept_.clear();
  Kept& k = kept_[question];
  if (!k.value.isUndefined() && k.made == made) return k.value;
  k.value = engine->toScriptValue(made);
  k.made = std::move(made);
  return k.value;
}

QJSValue SettingsFace::rows(QObject* model, const QJSValue&) const {
  QVariantList out;
  const model::HostSnapshot* s = SnapshotOf(model);
  if (!s) return keep(QStringLiteral("rows"), out);
  for (const SettingsRoutes::Row& r : SettingsRoutes::rows(*s))
    out.push_back(QVariantMap{{QStringLiteral("pane"), qs(model::RawValue(r.pane))},
                              {QStringLiteral("title"), qs(r.title)},
                              {QStringLiteral("symbol"), qs(r.symbol)},
                              {QStringLiteral("tint"), qs(r.tint)},
                              {QStringLiteral("badge"), static_cast<double>(r.badge.value_or(0))}});
  return keep(QStringLiteral("rows"), out);
}

QJSValue SettingsFace::show(QObject* model, const QJSValue& route, const QJSValue&) const {
  const model::HostSnapshot* s = SnapshotOf(model);
  if (!s) return keep(QStringLiteral("show"), QVariantMap());
  model::SettingsRoute requested = model::SettingsRoute::pane(model::SettingsPane::general);
  if (auto v = jsonValue(route))
    if (auto r = model::SettingsRoute::FromJSON(*v, coding::Path())) requested = std::move(*r);
  const SettingsRoutes::Shown shown = SettingsRoutes::show(requested, *s);
  QVariantMap out = viewOf(shown.view);
  out.insert(QStringLiteral("active"), qs(model::RawValue(shown.active)));
  out.insert(QStringLiteral("id"), QString::fromStdString(shown.id));
  return keep(QStringLiteral("show"), out);
}

QJSValue SettingsFace::waiting(QObject* model, const QString& pane, const QJSValue&) const {
  QVariantList out;
  const model::HostSnapshot* s = SnapshotOf(model);
  const auto p = model::FromRaw<model::SettingsPane>(pane.toStdString());
  if (!s || !p) return keep(QStringLiteral("waiting:") + pane, out);
  for (const model::WaitingItem& w : controls::SettingsControls::waitingRequests(*s, *p))
    out.push_back(QVariantMap{{QStringLiteral("id"), QString::fromStdString(w.id)},
                              {QStringLiteral("title"), QString::fromStdString(controls::RequestControls::cleanText(w.title))}});
  return keep(QStringLiteral("waiting:") + pane, out);
}

QVariantMap SettingsFace::sheet(const QJSValue& sheet) const {
  if (sheet.isNull() || sheet.isUndefined()) return {};
  auto v = jsonValue(sheet);
  if (!v) return {};
  auto s = sheetFromJSON(*v);
  if (!s) return {};
  return viewOf(SettingsRoutes::sheetView(*s));
}

}  // namespace fernwick::app::screens
