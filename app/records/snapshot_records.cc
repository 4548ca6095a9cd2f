#include "app/records/snapshot_records.h"

#include <tuple>

#include "app/coding/decode.h"
#include "app/coding/encode.h"

namespace fernwick::app::records {
namespace {

using coding::Field;
using coding::NullField;

constexpr auto kFields = std::tuple{
    Field{"host", &SnapshotRecords::host},
    Field{"documents", &SnapshotRecords::documents},
    Field{"folders", &SnapshotRecords::folders},
    Field{"sync", &SnapshotRecords::sync},
    Field{"preferences", &SnapshotRecords::preferences},
    NullField{"move", &SnapshotRecords::move},
    Field{"fileTypes", &SnapshotRecords::fileTypes},
    Field{"offline", &SnapshotRecords::offline},
};

}  // namespace

base::Result<SnapshotRecords> SnapshotRecords::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<SnapshotRecords>(v, at, kFields);
}

json::Value SnapshotRecords::ToJSON() const { return coding::EncodeRecord(*this, kFields); }

}  // namespace fernwick::app::records
