#include "app/screens/settings/folder_rows.h"

#include <QVariantMap>

#include "app/appmodel/app_model.h"
#include "app/screens/model/model_object.h"
#include "app/screens/model/qs.h"
#include "app/strings/folders.h"
#include "app/strings/preview.h"

namespace fernwick::app::screens {
namespace {

using controls::FolderPaneRows::Kind;
using controls::FolderPaneRows::Row;

QString kindName(Kind k) {
  switch (k) {
    case Kind::title: return QStringLiteral("title");
    case Kind::folder: return QStringLiteral("folder");
    case Kind::viewOnly: return QStringLiteral("viewOnly");
    case Kind::blocked: return QStringLiteral("blocked");
    case Kind::accessHelp: return QStringLiteral("accessHelp");
    case Kind::access: return QStringLiteral("access");
  }
  return {};
}

QVariantMap folderLook(const Row& f) {
  const std::string& copyText = !f.fullPath.empty() ? f.fullPath : f.path;
  const bool showsAddress = f.served && !f.address.empty();
  QString link;
  if (showsAddress)
    if (auto u = strings::Folders::addressURL(f.url, f.address)) link = qs(*u);
  return {{"id", qs(f.id)},
          {"name", qs(f.text)},
          {"path", qs(f.path)},
          {"here", f.here},
          {"tint", qs(f.tint)},
          {"synced", f.synced},
          {"elbow", f.nested},
          {"inside", f.nested ? qs(strings::Folders::insideParent(f.parent)) : QString()},
          {"address", showsAddress ? qs(f.address) : QString()},
          {"link", link},
          {"status", !showsAddress && f.fromAccount ? qs(f.status) : QString()},
          {"plainStatus", qs(f.status)},
          {"waiting", static_cast<double>(f.waiting)},
          {"cannotSetUp", f.cannotSetUp},
          {"dashboardRoute", qs(f.served ? strings::Folders::rootRoute(f.id) : strings::Folders::trustedRoute(f.id))},
          {"copyHelp", qs(strings::Folders::copyPathHelp(f.path))},
          {"copyLabel", qs(strings::Folders::copyPathLabel(f.text))},
          {"copyText", qs(copyText)},
          {"copiedNote", copyText.empty() ? QString() : qs(strings::Folders::copiedPath(!f.path.empty() ? f.path : copyText))},
          {"addressNote", qs(strings::Folders::copied(f.address))},
          {"finderNote", qs(strings::Preview::wouldShowInFinder(f.path))}};
}

QVariantMap look(const Row& r) {
  switch (r.kind) {
    case Kind::folder: return folderLook(r);
    case Kind::blocked: return {{"entry", qs(r.id)}, {"title", qs(r.text)}};
    case Kind::access:
      return {{"id", qs(r.id)},
              {"place", qs(r.text)},
              {"pages", qs(strings::Folders::readAccessPages(r.pages))},
              {"removeLabel", qs(strings::Folders::readAccessRemoveLabel(r.text))}};
    case Kind::title:
    case Kind::viewOnly:
    case Kind::accessHelp: return {{"text", qs(r.text)}};
  }
  return {};
}

}  // namespace

FolderRows::FolderRows(QObject* parent) : ListedRows(parent) {}
FolderRows::~FolderRows() = default;

QObject* FolderRows::source() const { return source_; }

void FolderRows::setSource(QObject* source) {
  auto* m = qobject_cast<ModelObject*>(source);
  if (m == source_) return;
  disconnect(heard_);
  source_ = m;
  if (m) heard_ = connect(m, &ModelObject::snapshotChanged, this, &FolderRows::follow);
  follow();
  emit sourceChanged();
}

void FolderRows::follow() {
  // The new rows are written over the ones of the snapshot before last;
  // once the edit is made, rows_ holds the same.
  if (source_) controls::FolderPaneRows::rows(source_->model()->snapshot(), next_);
  else next_.clear();
  bring(rows_, controls::FolderPaneRows::edit(rows_, next_), [&](size_t i) -> const Row& { return next_[i]; });
}

int FolderRows::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant FolderRows::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || static_cast<size_t>(index.row()) >= rows_.size()) return {};
  const Row& r = rows_[static_cast<size_t>(index.row())];
  switch (role) {
    case kindRole: return kindName(r.kind);
    case groupRole: return qs(r.group);
    case firstRole: return r.first;
    case lastRole: return r.last;
    case rowRole: return look(r);
    default: return {};
  }
}

}  // namespace fernwick::app::screens
