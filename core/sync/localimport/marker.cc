#include "core/sync/localimport/marker.h"

#include "core/sync/localimport/bookkeeping.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/json/reader.h"

namespace fernwick::localimport {

namespace {
constexpr size_t kMarkerLimit = 1u << 20;
}  // namespace

std::string MarkerPath(const std::string& folder) {
  return base::filepath::Join(folder, ".corvanta", "sync-root.json");
}

std::optional<std::string> MarkerRootID(const std::string& folder) {
  auto text = base::ReadFileLimited(MarkerPath(folder), kMarkerLimit);
  if (!text) return std::nullopt;
  auto v = json::Read(*text);
  if (!v || !v->IsObject()) return std::nullopt;
  const json::Value* id = v->Find("rootId");
  if (id == nullptr || !id->IsString()) return std::nullopt;
  return id->string();
}

base::Status RewriteMarker(const std::string& folder, const std::string& root_id) {
  return RewriteRootID(MarkerPath(folder), root_id);
}

base::Status SetMarkerAside(const std::string& folder) {
  const std::string marker = MarkerPath(folder);
  return base::Rename(marker, marker + std::string(kMarkerAsideSuffix));
}

}  // namespace fernwick::localimport
