#include "core/updates/swap/handoff_bytes.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "core/updates/state/records.h"
#include "lib/base/file_util.h"
#include "lib/json/reader.h"

namespace fernwick::update {

std::optional<std::string> ReadHandoff(const std::string& path, const LogFunc& log) {
  if (path.empty()) return std::nullopt;
  auto bytes = base::ReadFile(path);
  if (!bytes) {
    if (!bytes.error().Is(base::kNotExist)) log("could not read the session handoff: " + bytes.error().message());
    return std::nullopt;
  }
  return *bytes;
}

base::Status RetargetHandoff(const std::string& path, const std::optional<std::string>& bytes,
                             const std::string& version) {
  if (path.empty() || !bytes || bytes->empty()) return base::Ok();
  auto v = json::Read(*bytes);
  if (!v) return base::Fail("session handoff: " + v.error().message());
  if (!v->IsObject()) return base::Fail("session handoff: not a JSON object");
  v->object().Set("targetVersion", version);
  v->object().Set("created", RecordTime(std::chrono::system_clock::now()));
  // Keys go back in byte order; their values as they came.
  json::Value sorted = json::Value::MakeObject();
  std::vector<const json::Member*> ms;
  for (const json::Member& m : v->object().members()) ms.push_back(&m);
  std::sort(ms.begin(), ms.end(), [](const json::Member* a, const json::Member* b) { return a->key < b->key; });
  for (const json::Member* m : ms) sorted.Set(m->key, m->value);
  return WriteJSONAtomic(path, sorted, Durability::Transient);
}

}  // namespace fernwick::update
