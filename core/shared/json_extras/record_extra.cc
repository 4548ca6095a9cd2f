#include "core/shared/json_extras/record_extra.h"

#include <vector>

#include "lib/base/strings.h"
#include "lib/json/key_order.h"

namespace fernwick::jsonkeep {

base::Error NotAnObjectError() {
  return base::Error("jsonkeep: the record does not encode as a JSON object", base::kInvalid);
}

bool IsUnknownFieldError(const base::Error& e) {
  return base::HasPrefix(e.message(), "json: unknown field ");
}

json::Value SortTopLevel(json::Value v) {
  if (!v.IsObject()) return v;
  json::Object& src = v.object();
  std::vector<size_t> order = json::SortedKeyOrder(src);
  json::Object sorted;
  sorted.Reserve(src.size());
  for (size_t i : order) {
    sorted.Set(src.members()[i].key, std::move(src.ValueAt(i)));
  }
  return json::Value(std::move(sorted));
}

}  // namespace fernwick::jsonkeep
