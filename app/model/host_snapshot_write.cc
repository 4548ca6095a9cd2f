// A snapshot written as JSON, whole or without some of its keys (the table of
// its keys is host_snapshot_fields.h).
#include "app/model/host_snapshot.h"

#include <algorithm>
#include <tuple>

#include "app/coding/encode.h"
#include "app/model/host_snapshot_fields.h"

namespace fernwick::app::model {

using snapshot_fields::kFields;

json::Value HostSnapshot::ToJSON() const { return coding::EncodeRecord(*this, kFields); }

json::Value HostSnapshot::ToJSONWithout(std::span<const std::string_view> keys) const {
  json::Object out;
  out.Reserve(std::tuple_size_v<decltype(kFields)>);
  auto write = [&](const auto& field) {
    if (std::find(keys.begin(), keys.end(), field.key) != keys.end()) return;
    // The field alone, encoded as ToJSON encodes it (absent when it is).
    json::Value one = coding::EncodeRecord(*this, std::tuple{field});
    for (const json::Member& m : one.object()) out.Set(m.key, m.value);
  };
  std::apply([&](const auto&... f) { (write(f), ...); }, kFields);
  return json::Value(std::move(out));
}

}  // namespace fernwick::app::model
