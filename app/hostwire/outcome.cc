#include "app/hostwire/outcome.h"

#include "app/coding/decode.h"
#include "app/coding/document.h"
#include "app/hostwire/snapshot_adapter.h"
#include "app/records/snapshot.h"

namespace fernwick::app::hostwire {

base::Result<HostOutcome> ReadOutcome(std::string_view text, base::SysTime now, const TimeZone& calendar) {
  json::Value v = TRY(coding::ParseDocument(text));
  const json::Object* o = TRY(coding::DecodeObject(v, coding::Path()));
  bool ok = TRY(coding::Required<bool>(*o, "ok", coding::Path()));
  if (!ok) return HostOutcome{HostOutcome::refused{TRY(coding::Required<HostRefusal>(*o, "error", coding::Path()))}};
  auto wire = TRY(coding::Required<records::WireSnapshot>(*o, "snapshot", coding::Path()));
  return HostOutcome{HostOutcome::done{HostSnapshotAdapter::snapshot(wire, now, calendar)}};
}

}  // namespace fernwick::app::hostwire
