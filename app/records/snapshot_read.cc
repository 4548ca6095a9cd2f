// A snapshot read from its JSON (the table of its keys is snapshot_fields.h).
#include "app/records/snapshot.h"

#include "app/coding/decode.h"
#include "app/records/snapshot_fields.h"

namespace fernwick::app::records {

using snapshot_fields::kSnapshotFields;

base::Result<WireSnapshot> WireSnapshot::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<WireSnapshot>(v, at, kSnapshotFields);
}

}  // namespace fernwick::app::records
