#include "app/screens/model/snapshot_face.h"

#include <QJSEngine>

#include "app/screens/model/snapshot_diff.h"
#include "app/screens/model/snapshot_values.h"

namespace fernwick::app::screens {

SnapshotFace::SnapshotFace(QJSEngine& engine) : engine_(engine), diff_(std::make_unique<SnapshotDiff>()) {}
SnapshotFace::~SnapshotFace() = default;

QJSValue SnapshotFace::make(const model::HostSnapshot& now) {
  const SnapshotChange change = diff_->next(now);
  QJSValue out = qmlValue(engine_, change.rest);
  for (const SnapshotChange::List& list : change.lists) {
    QJSValue& last = arrays_[list.key];
    if (!list.same) {
      QJSValue made = engine_.newArray(static_cast<uint>(list.elements.size()));
      for (size_t i = 0; i < list.elements.size(); ++i) {
        const auto at = static_cast<quint32>(i);
        made.setProperty(at, list.elements[i] ? qmlValue(engine_, *list.elements[i]) : last.property(at));
      }
      last = made;
    }
    out.setProperty(QString::fromLatin1(list.key.data(), static_cast<qsizetype>(list.key.size())), last);
  }
  return out;
}

}  // namespace fernwick::app::screens
