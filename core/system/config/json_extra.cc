#include "core/system/config/json_extra.h"

#include "lib/base/strings.h"

namespace fernwick::config {

json::Object UnknownMembers(const json::Value& v, std::initializer_list<std::string_view> known) {
  json::Object out;
  if (!v.IsObject()) return out;
  for (const json::Member& m : v.object()) {
    bool is_known = false;
    for (std::string_view k : known) {
      if (base::EqualFold(m.key, k)) {
        is_known = true;
        break;
      }
    }
    if (!is_known) out.Set(m.key, m.value);
  }
  return out;
}

void AppendExtra(json::Object& o, const json::Object& extra) {
  for (const json::Member& m : extra) {
    if (!o.Contains(m.key)) o.Set(m.key, m.value);
  }
}

}  // namespace fernwick::config
