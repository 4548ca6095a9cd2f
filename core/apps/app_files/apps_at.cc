#include "core/apps/app_files/apps_at.h"

#include "lib/base/file_util.h"

namespace fernwick::appfiles {

std::vector<pageapps::Record> InstalledAppsAt(const pageapps::Store& store, const std::string& path, bool follow) {
  auto at = follow ? base::Stat(path) : base::Lstat(path);
  if (!at || !at->is_regular) return {};
  const uint64_t dev = at->dev, ino = at->ino;
  // The stat of each document runs outside the store's lock: the records
  // are copied first.
  std::vector<pageapps::Record> out;
  for (pageapps::Record& r : store.List()) {
    auto doc = base::Stat(r.document_path);
    if (doc && doc->dev == dev && doc->ino == ino) out.push_back(std::move(r));
  }
  return out;
}

}  // namespace fernwick::appfiles
