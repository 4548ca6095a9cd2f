#include "core/apps/store/bytes_field.h"

#include "lib/base/encoding.h"

namespace fernwick::pageapps {

void DecodeBytesField(json::Fields& f, std::string_view key, std::string* out) {
  const json::Value* v = f.Get(key);
  if (!v || v->IsNull()) return;
  if (!v->IsString()) return f.Fail(key, json::TypeError(*v, "[]uint8"));
  auto bytes = base::Base64Decode(v->string());
  if (!bytes) return f.Fail(key, bytes.error());
  *out = std::move(*bytes);
}

}  // namespace fernwick::pageapps
