// A snapshot written as JSON (the table of its keys is snapshot_fields.h).
#include "app/records/snapshot.h"

#include "app/coding/encode.h"
#include "app/records/snapshot_fields.h"

namespace fernwick::app::records {

using snapshot_fields::kSnapshotFields;

json::Value WireSnapshot::ToJSON() const { return coding::EncodeRecord(*this, kSnapshotFields); }

}  // namespace fernwick::app::records
