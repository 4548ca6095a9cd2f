// A pending data-loss event as the page sees it.
//
// ClientEvent carries the event's times and loss summary, a field-by-field
// preview of what was lost, how many current list items a restore would
// drop, whether restore, revert and put-back are possible, and the newest
// remembered typed values that were destroyed. ClientEventJSON gives the
// object the data-loss route answers and live notifications carry: keys
// "id", "firstDetectedAt", "lastWriteAt", "lossSummary", "fieldCount",
// "preview", "droppedAdditions", "restorable", "canRevert", "status",
// "reason" (left out when empty), "typed" (left out when there are none),
// "canPutBack".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/data/values/value.h"
#include "core/history/loss_guard/preview.h"
#include "core/history/loss_guard/state_store.h"
#include "core/history/loss_guard/typed.h"
#include "lib/json/value.h"

namespace fernwick::dataguard {

class Extractor;

// At most this many typed rows and loss-summary paths are shown.
inline constexpr size_t kMaxTypedRows = 12;
inline constexpr size_t kMaxSummaryPaths = 12;

// One destroyed typed value; keys "path", "yours", "at".
struct TypedRow {
  std::string Path;
  std::string Yours;
  int64_t At = 0;
  bool operator==(const TypedRow&) const = default;
};

// The event as the page sees it (keys in the file comment).
struct ClientEvent {
  std::string ID;
  int64_t FirstDetectedAt = 0;
  int64_t LastWriteAt = 0;
  LossSummary Summary;
  int64_t FieldCount = 0;
  std::vector<PreviewRow> Preview;
  int64_t DroppedAdditions = 0;
  bool Restorable = false;
  bool CanRevert = false;
  std::string Status;
  std::string Reason;
  std::vector<TypedRow> Typed;
  bool CanPutBack = false;
  bool operator==(const ClientEvent&) const = default;
};

// Where the guard's log lines go.
using LogFn = std::function<void(std::string_view line)>;

// The loss summary as a JSON object ("paths" always a list).
json::Value LossSummaryJSON(const LossSummary& s);
// The client event as a JSON object.
json::Value ClientEventJSON(const ClientEvent& e);
// The newest 12 typed values (equal times in stored order) as rows.
std::vector<TypedRow> TypedRows(const std::vector<TypedValue>& typed);
// Whether at least one typed value can be put back from recoverable onto
// current (both islands present).
bool CanPutBack(const std::vector<TypedValue>& typed, const dataapi::Value& current,
                const dataapi::Value& recoverable);
// Whether the recoverable island may be written back into the page whose
// island is current: neither declares codec fields (sheets), both have data,
// and recoverable's data keys are the ones the page's rules read now. Decided
// from the islands alone, without writing the page: false means a restore
// cannot work; true that it is worth trying.
bool RestorableFrom(const dataapi::Value& recoverable, const dataapi::Value& current);
// Whether a restore of the island into the page would succeed (the
// Extractor's CanRestore over the page's bytes).
using CanRestoreFn = std::function<bool(const dataapi::Value& island)>;
// The client event of a stored event against the current island (null when
// none). It offers a restore only when can_restore answers that one works
// (asked only where RestorableFrom allows one): a save that emptied a list,
// for one, leaves no row to restore into.
ClientEvent BuildClientEvent(const Event& ev, const dataapi::Value& current, const CanRestoreFn& can_restore,
                             const LogFn& log);

}  // namespace fernwick::dataguard
