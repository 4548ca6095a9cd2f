#include "core/carried/page_runtime/descriptor.h"

#include "lib/json/reader.h"

namespace fernwick::wispruntime {

std::optional<Descriptor> ParseDescriptor(std::string_view bytes) {
  auto v = json::Read(bytes);
  if (!v || !v->IsObject()) return std::nullopt;
  Descriptor d;
  const json::Value* entries = v->object().Find("entries");
  if (entries && entries->IsArray())
    for (const json::Value& e : entries->array())
      if (e.IsObject()) d.entries.push_back(e.object());
  return d;
}

}  // namespace fernwick::wispruntime
