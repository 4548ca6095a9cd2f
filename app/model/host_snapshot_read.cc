// A snapshot read from its JSON (the table of its keys is
// host_snapshot_fields.h).
#include "app/model/host_snapshot.h"

#include "app/coding/decode.h"
#include "app/model/host_snapshot_fields.h"

namespace fernwick::app::model {

using snapshot_fields::kFields;

base::Result<HostSnapshot> HostSnapshot::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<HostSnapshot>(v, at, kFields);  // isSample stays false
}

}  // namespace fernwick::app::model
