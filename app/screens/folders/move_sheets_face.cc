#include "app/screens/folders/move_sheets_face.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

#include <algorithm>
#include <set>

#include "app/appmodel/app_model.h"
#include "app/controls/sheet_rules.h"
#include "app/sample/sample_data.h"
#include "app/screens/model/model_object.h"
#include "app/screens/model/qs.h"
#include "app/sheets/move_flow.h"
#include "app/strings/move.h"

namespace fernwick::app::screens {
namespace {

// The offered ids but those unchecked.
std::set<std::string> tickedIDs(const model::HostSnapshot& s, const QStringList& unchecked) {
  std::set<std::string> out;
  for (const model::MoveFolderInfo& f : s.moveFolders)
    if (!unchecked.contains(qs(f.id))) out.insert(f.id);
  return out;
}

}  // namespace

QVariantList MoveSheetsFace::folders(QObject* model, const QStringList& unchecked, const QJSValue&) const {
  const model::HostSnapshot* s = SnapshotOf(model);
  QVariantList out;
  if (!s) return out;
  for (const model::MoveFolderInfo& f : s->moveFolders)
    out.push_back(QVariantMap{{QStringLiteral("id"), qs(f.id)},
                              {QStringLiteral("name"), qs(f.name)},
                              {QStringLiteral("mapping"), qs(strings::Move::mapping(f.port, f.address))},
                              {QStringLiteral("stayed"), qs(strings::Move::stayed(f.skip))},
                              {QStringLiteral("on"), !unchecked.contains(qs(f.id))}});
  return out;
}

bool MoveSheetsFace::canMove(QObject* model, const QStringList& unchecked, const QString& key, bool moving,
                             const QJSValue&) const {
  const model::HostSnapshot* s = SnapshotOf(model);
  if (!s || moving) return false;
  return controls::MoveRules::canMove(s->moveBlockers, tickedIDs(*s, unchecked), key.toStdString());
}

QStringList MoveSheetsFace::ticked(QObject* model, const QStringList& unchecked) const {
  const model::HostSnapshot* s = SnapshotOf(model);
  QStringList out;
  if (!s) return out;
  for (const std::string& id : controls::MoveRules::ordered(s->moveFolders, tickedIDs(*s, unchecked)))
    out.push_back(qs(id));
  return out;
}

QString MoveSheetsFace::comesAlong(QObject* model, const QJSValue&) const {
  const model::HostSnapshot* s = SnapshotOf(model);
  if (s && s->isSample) return qs(strings::Move::comesAlongText(sample::SampleData::conflictsComingAlong()));
  return qs(strings::Move::comesAlongLive);
}

QString MoveSheetsFace::clipboardText() const {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  return clipboard ? clipboard->text() : QString();
}

void MoveSheetsFace::move(QObject* model, const QStringList& ids, bool connectFirst, const QString& key,
                          QObject* owner, const QJSValue& done) const {
  auto* m = qobject_cast<ModelObject*>(model);
  if (!m) return;
  std::vector<std::string> list;
  for (const QString& id : ids) list.push_back(id.toStdString());
  sheets::MoveFlow::move(m->model(), std::move(list), connectFirst, key.toStdString(),
                         [owner = QPointer<QObject>(owner), done]() mutable {
                           if (owner && done.isCallable()) done.call();
                         });
}

QString MoveSheetsFace::conflictsWaiting(QObject* model, const QJSValue&) const {
  const model::HostSnapshot* s = SnapshotOf(model);
  if (!s) return {};
  const auto n = std::count_if(s->waiting.begin(), s->waiting.end(),
                               [](const model::WaitingItem& w) { return w.kind == model::WaitingItem::Kind::conflict; });
  return n > 0 ? qs(strings::Move::conflictsWaiting(n)) : QString();
}

}  // namespace fernwick::app::screens
