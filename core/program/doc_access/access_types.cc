#include "core/program/doc_access/access_types.h"

#include "core/history/versions/change.h"

namespace fernwick::flows::access {

Error Plain(base::Error err) { return Error{Kind::kPlain, std::move(err)}; }

json::Value HistoryItemJSON(const HistoryItem& item) {
  json::Object o;
  o.Set("id", json::Value(item.id));
  o.Set("createdAt", json::Value(item.created_at));
  o.Set("size", json::Value(item.size));
  o.Set("kind", json::Value(item.kind));
  if (item.pinned) o.Set("pinned", json::Value(true));
  if (item.change) o.Set("change", versions::ChangeToJSON(*item.change));
  o.Set("restorable", json::Value(item.restorable));
  return json::Value(std::move(o));
}

}  // namespace fernwick::flows::access
