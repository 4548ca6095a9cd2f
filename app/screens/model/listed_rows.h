// The list model under the screens' lists of drawn rows (the Folders pane's
// groups, a folder's history): rows are plain values a subclass keeps, one
// per drawn row in order, each knowing its place in its card, so that a
// list view makes only the rows in view. A new list is brought in by an
// edit (controls::RowEdit): the rows that came or went are inserted or
// removed, and of the others only those whose look changed are announced.
//
// Roles, the same for every such list: kind (what the row is), group (the
// card or group it belongs to), first and last (its place in its card)
// and row, its values as one map.
#pragma once

#include <QAbstractListModel>
#include <qqmlintegration.h>

#include <cstddef>
#include <vector>

#include "app/controls/row_edit.h"

namespace fernwick::app::screens {

class ListedRows : public QAbstractListModel {
  Q_OBJECT
  QML_ANONYMOUS

 public:
  enum Role { kindRole = Qt::UserRole + 1, groupRole, firstRole, lastRole, rowRole };

  explicit ListedRows(QObject* parent = nullptr);
  ~ListedRows() override;

  QHash<int, QByteArray> roleNames() const override;

 protected:
  // Makes e on rows and tells the views: rows leave, then the rows of the
  // new list at [at, at + added) come in, then the changed ones are
  // written over, each run of neighbouring ones announced at once with the
  // roles that can change; next(i) is the row at place i of the new list
  // (asked only for those places). REQUIRES: a changed row keeps its kind
  // and group (an edit keeps in place only rows the same by both).
  template <class Row, class Next>
  void bring(std::vector<Row>& rows, const controls::RowEdit& e, Next&& next) {
    const auto at = static_cast<std::ptrdiff_t>(e.at);
    if (e.removed > 0) {
      beginRemoveRows({}, static_cast<int>(e.at), static_cast<int>(e.at + e.removed - 1));
      rows.erase(rows.begin() + at, rows.begin() + at + static_cast<std::ptrdiff_t>(e.removed));
      endRemoveRows();
    }
    if (e.added > 0) {
      beginInsertRows({}, static_cast<int>(e.at), static_cast<int>(e.at + e.added - 1));
      rows.insert(rows.begin() + at, e.added, Row{});
      for (size_t i = e.at; i < e.at + e.added; ++i) rows[i] = next(i);
      endInsertRows();
    }
    for (size_t k = 0; k < e.changed.size();) {
      size_t end = k;
      while (end + 1 < e.changed.size() && e.changed[end + 1] == e.changed[end] + 1) ++end;
      for (size_t j = k; j <= end; ++j) rows[e.changed[j]] = next(e.changed[j]);
      emit dataChanged(index(static_cast<int>(e.changed[k])), index(static_cast<int>(e.changed[end])),
                       {firstRole, lastRole, rowRole});
      k = end + 1;
    }
  }
};

}  // namespace fernwick::app::screens
