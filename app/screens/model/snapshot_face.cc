#include "app/screens/model/snapshot_face.h"

#include <QJSEngine>

#include "app/screens/model/snapshot_values.h"

namespace fernwick::app::screens {

template <class T>
QJSValue SnapshotFace::list(size_t slot, const std::vector<T>& now, const std::vector<T>& was) {
  QJSValue& last = arrays_[slot];
  if (made_ && now == was) return last;
  QJSValue out = engine_.newArray(static_cast<uint>(now.size()));
  for (size_t i = 0; i < now.size(); ++i) {
    const bool same = made_ && i < was.size() && now[i] == was[i];
    out.setProperty(static_cast<quint32>(i),
                    same ? last.property(static_cast<quint32>(i)) : qmlValue(engine_, now[i].ToJSON()));
  }
  last = out;
  return out;
}

QJSValue SnapshotFace::make(const model::HostSnapshot& now) {
  using S = model::HostSnapshot;
  // Everything but the lists of records, written as the snapshot writes it.
  S rest = now;
  rest.documents.clear();
  rest.folders.clear();
  rest.programs.clear();
  rest.requests.clear();
  rest.waiting.clear();
  rest.moveFolders.clear();
  rest.readAccess.clear();
  rest.installedApps.clear();
  rest.runningNow.clear();
  rest.pageGrants.clear();
  rest.serviceGrants.clear();
  rest.linkedFiles.clear();
  QJSValue out = qmlValue(engine_, rest.ToJSON());
  out.setProperty(QStringLiteral("documents"), list(0, now.documents, last_.documents));
  out.setProperty(QStringLiteral("folders"), list(1, now.folders, last_.folders));
  out.setProperty(QStringLiteral("programs"), list(2, now.programs, last_.programs));
  out.setProperty(QStringLiteral("requests"), list(3, now.requests, last_.requests));
  out.setProperty(QStringLiteral("waiting"), list(4, now.waiting, last_.waiting));
  out.setProperty(QStringLiteral("moveFolders"), list(5, now.moveFolders, last_.moveFolders));
  out.setProperty(QStringLiteral("readAccess"), list(6, now.readAccess, last_.readAccess));
  out.setProperty(QStringLiteral("installedApps"), list(7, now.installedApps, last_.installedApps));
  out.setProperty(QStringLiteral("runningNow"), list(8, now.runningNow, last_.runningNow));
  out.setProperty(QStringLiteral("pageGrants"), list(9, now.pageGrants, last_.pageGrants));
  out.setProperty(QStringLiteral("serviceGrants"), list(10, now.serviceGrants, last_.serviceGrants));
  out.setProperty(QStringLiteral("linkedFiles"), list(11, now.linkedFiles, last_.linkedFiles));
  last_ = now;
  made_ = true;
  return out;
}

}  // namespace fernwick::app::screens
