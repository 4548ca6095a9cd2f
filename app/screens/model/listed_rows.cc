#include "app/screens/model/listed_rows.h"

namespace fernwick::app::screens {

ListedRows::ListedRows(QObject* parent) : QAbstractListModel(parent) {}
ListedRows::~ListedRows() = default;

QHash<int, QByteArray> ListedRows::roleNames() const {
  return {{kindRole, "kind"}, {groupRole, "group"}, {firstRole, "first"}, {lastRole, "last"}, {rowRole, "row"}};
}

}  // namespace fernwick::app::screens
