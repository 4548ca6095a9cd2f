#include "core/history/loss_guard/client_event.h"

#include <algorithm>

#include <fmt/core.h>

#include "core/history/loss_guard/codec_rows.h"
#include "core/history/loss_guard/island.h"
#include "core/history/loss_guard/island_decode.h"
#include "core/history/loss_guard/measures.h"
#include "core/history/loss_guard/records_json.h"

namespace fernwick::dataguard {

json::Value LossSummaryJSON(const LossSummary& s) {
  json::Array paths;
  for (const std::string& p : s.Paths) paths.push_back(json::Value(p));
  json::Object o;
  o.Set("provenance", json::Value(s.Provenance));
  o.Set("destroyedAtoms", json::Value(s.DestroyedAtoms));
  o.Set("removedItems", json::Value(s.RemovedItems));
  o.Set("modifiedAtoms", json::Value(s.ModifiedAtoms));
  o.Set("paths", json::Value(std::move(paths)));
  return json::Value(std::move(o));
}

json::Value ClientEventJSON(const ClientEvent& e) {
  json::Array preview;
  for (const PreviewRow& r : e.Preview) preview.push_back(PreviewRowJSON(r));
  json::Object o;
  o.Set("id", json::Value(e.ID));
  o.Set("firstDetectedAt", json::Value(e.FirstDetectedAt));
  o.Set("lastWriteAt", json::Value(e.LastWriteAt));
  o.Set("lossSummary", LossSummaryJSON(e.Summary));
  o.Set("fieldCount", json::Value(e.FieldCount));
  o.Set("preview", json::Value(std::move(preview)));
  o.Set("droppedAdditions", json::Value(e.DroppedAdditions));
  o.Set("restorable", json::Value(e.Restorable));
  o.Set("canRevert", json::Value(e.CanRevert));
  o.Set("status", json::Value(e.Status));
  if (!e.Reason.empty()) o.Set("reason", json::Value(e.Reason));
  if (!e.Typed.empty()) {
    json::Array typed;
    for (const TypedRow& t : e.Typed) {
      json::Object r;
      r.Set("path", json::Value(t.Path));
      r.Set("yours", json::Value(t.Yours));
      r.Set("at", json::Value(t.At));
      typed.push_back(json::Value(std::move(r)));
    }
    o.Set("typed", json::Value(std::move(typed)));
  }
  o.Set("canPutBack", json::Value(e.CanPutBack));
  return json::Value(std::move(o));
}

std::vector<TypedRow> TypedRows(const std::vector<TypedValue>& typed) {
  std::vector<const TypedValue*> order;
  for (const TypedValue& t : typed) order.push_back(&t);
  std::stable_sort(order.begin(), order.end(), [](const TypedValue* a, const TypedValue* b) { return a->At > b->At; });
  if (order.size() > kMaxTypedRows) order.resize(kMaxTypedRows);
  std::vector<TypedRow> rows;
  for (const TypedValue* t : order) rows.push_back(TypedRow{t->Path, t->Preview, t->At});
  return rows;
}

bool CanPutBack(const std::vector<TypedValue>& typed, const dataapi::Value& current,
                const dataapi::Value& recoverable) {
  if (typed.empty() || IsAbsent(current) || IsAbsent(recoverable)) return false;
  return PutBack(current, typed, recoverable).count > 0;
}

bool RestorableFrom(const dataapi::Value& recoverable, const dataapi::Value& current) {
  if (!recoverable.IsObject() || !current.IsObject() || HasCodecs(recoverable) || HasCodecs(current)) return false;
  const dataapi::Value* want = recoverable.object().Get(kIslandDataKey);
  const dataapi::Value* have = current.object().Get(kIslandDataKey);
  if (want == nullptr || have == nullptr) return false;
  if (!want->IsObject() || !have->IsObject()) return want->IsObject() == have->IsObject();
  // A restore writes every key and reads the page back: the keys must be the
  // ones the page's rules read now.
  if (want->object().Len() != have->object().Len()) return false;
  for (const std::string& key : want->object().Keys()) {
    if (have->object().Get(key) == nullptr) return false;
  }
  return true;
}

ClientEvent BuildClientEvent(const Event& ev, const dataapi::Value& current, const CanRestoreFn& can_restore,
                             const LogFn& log) {
  dataapi::Value recoverable;
  if (auto r = DecodeIsland(ev.RecoverableData)) {
    recoverable = std::move(*r);
  } else {
    log(fmt::format("dataguard: could not read an event's recoverable data: {}", r.error().message()));
  }
  ClientEvent ce;
  ce.ID = ev.ID;
  ce.FirstDetectedAt = ev.FirstDetectedAt;
  ce.LastWriteAt = ev.LastWriteAt;
  ce.Summary = ev.Summary;
  ce.Preview = IslandPreview(recoverable, current);
  ce.FieldCount = static_cast<int64_t>(ce.Preview.size());
  ce.DroppedAdditions = DroppedItems(OrdinaryData(recoverable), OrdinaryData(current));
  ce.Restorable = RestorableFrom(recoverable, current) && can_restore && can_restore(recoverable);
  ce.CanRevert = ev.HasRecoverCopy;
  ce.Status = ev.Status;
  ce.Reason = ev.Reason;
  ce.Typed = TypedRows(ev.Typed);
  ce.CanPutBack = CanPutBack(ev.Typed, current, recoverable);
  return ce;
}

}  // namespace fernwick::dataguard
