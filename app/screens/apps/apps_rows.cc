#include "app/screens/apps/apps_rows.h"

#include <QFile>
#include <QVariantMap>

#include "app/appmodel/app_model.h"
#include "app/loop/loop.h"
#include "app/screens/model/model_object.h"
#include "app/screens/model/qs.h"

namespace fernwick::app::screens {
namespace {

using controls::AppsPaneRows::Kind;
using controls::AppsPaneRows::Row;

QString kindName(Kind k) {
  switch (k) {
    case Kind::stopNotice: return QStringLiteral("stopNotice");
    case Kind::title: return QStringLiteral("title");
    case Kind::empty: return QStringLiteral("empty");
    case Kind::run: return QStringLiteral("run");
    case Kind::agentNote: return QStringLiteral("agentNote");
    case Kind::app: return QStringLiteral("app");
    case Kind::service: return QStringLiteral("service");
    case Kind::grant: return QStringLiteral("grant");
    case Kind::page: return QStringLiteral("page");
  }
  return {};
}

QVariantMap look(const Row& r) {
  const double index = static_cast<double>(r.index);
  switch (r.kind) {
    case Kind::app:
    case Kind::service:
      return {{"index", index},           {"id", qs(r.id)},
              {"name", qs(r.title)},      {"storedName", qs(r.storedName)},
              {"subtitle", qs(r.subtitle)}, {"missing", r.missing}};
    case Kind::run:
      return {{"index", index},        {"id", qs(r.id)},           {"appID", qs(r.appID)},
              {"title", qs(r.title)},  {"subtitle", qs(r.subtitle)}, {"icon", qs(r.icon)}};
    case Kind::stopNotice: return {{"index", index}, {"id", qs(r.id)}, {"appID", qs(r.appID)}, {"text", qs(r.title)}};
    case Kind::grant:
    case Kind::page:
      return {{"index", index},
              {"id", qs(r.id)},
              {"title", qs(r.title)},
              {"subtitle", qs(r.subtitle)},
              {"removable", r.removable}};
    case Kind::title:
    case Kind::empty:
    case Kind::agentNote: return {};
  }
  return {};
}

}  // namespace

AppsRows::AppsRows(QObject* parent)
    : ListedRows(parent), withServices_(QFile::exists(QStringLiteral(":/qt/qml/Fernwick/Apps/ServiceRow.qml"))) {}
AppsRows::~AppsRows() = default;

QObject* AppsRows::source() const { return source_; }

void AppsRows::setSource(QObject* source) {
  auto* m = qobject_cast<ModelObject*>(source);
  if (m == source_) return;
  disconnect(heard_);
  source_ = m;
  seen_ = 0;
  if (m) heard_ = connect(m, &ModelObject::snapshotChanged, this, &AppsRows::follow);
  follow();
  emit sourceChanged();
}

void AppsRows::follow() {
  // The new rows are written over the ones of the snapshot before last;
  // once the edit is made, rows_ holds the same.
  if (source_) {
    const appmodel::AppModel& app = *source_->model();
    // When the rows were last made from the snapshot before this one, the
    // source's comparison tells which records changed.
    const SnapshotFace& face = source_->face();
    controls::AppsPaneRows::Changes changes;
    if (seen_ != 0 && face.makes() == seen_ + 1)
      for (const SnapshotChange::List& l : face.lastChange().lists) {
        if (l.key == "installedApps") changes.apps = &l.changed;
        if (l.key == "runningNow") changes.runs = &l.changed;
        if (l.key == "serviceGrants") changes.grants = &l.changed;
        if (l.key == "pageGrants") changes.pages = &l.changed;
      }
    seen_ = face.makes();
    now_ = app.loop().clock().Now();
    controls::AppsPaneRows::rows(app.snapshot(), now_, withServices_, memo_, next_, changes, true);
  } else {
    seen_ = 0;
    next_.clear();
  }
  bring(rows_, controls::AppsPaneRows::edit(rows_, next_), [&](size_t i) -> const Row& { return next_[i]; });
}

int AppsRows::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant AppsRows::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || static_cast<size_t>(index.row()) >= rows_.size()) return {};
  const Row& r = rows_[static_cast<size_t>(index.row())];
  switch (role) {
    case kindRole: return kindName(r.kind);
    case groupRole: return qs(r.group);
    case firstRole: return r.first;
    case lastRole: return r.last;
    case rowRole: {
      if (r.made == 0 || !source_) return look(r);
      Row filled = r;
      controls::AppsPaneRows::fill(source_->model()->snapshot(), now_, filled);
      return look(filled);
    }
    default: return {};
  }
}

}  // namespace fernwick::app::screens
