#include "bench/save/prefill.h"

#include <chrono>

#include "core/history/versions/keys.h"
#include "core/history/versions/names.h"
#include "core/history/versions/store.h"
#include "lib/base/file_util.h"

namespace fernwick::bench {

// Puts n small versions, all under 48 hours old (so retention keeps them),
// into the page's history before the program starts, each with the change
// description a publication records for it.
bool PrefillHistory(const std::string& versions_dir, const std::string& path, int n) {
  if (n == 0) return true;
  versions::Store prep(versions_dir);
  const std::string key = versions::Key(path, "");
  auto first = prep.Backup(key, path, "<!DOCTYPE html><html><body>first</body></html>");
  auto dir = prep.ExistingFolder(key, path);
  if (!first || !dir) return false;
  auto meta_text = base::ReadFile(*dir + "/" + std::string(versions::kMetaFile));
  if (!meta_text) return false;
  auto meta = versions::ParseMeta(*meta_text);
  if (!meta) return false;
  const auto now = std::chrono::system_clock::now();
  for (int i = 1; i < n; ++i) {
    const auto t = now - std::chrono::hours(47) + std::chrono::milliseconds(int64_t{i} * 28000);
    const std::string name = versions::EntryName(versions::ZonedTime{t, 0}, 0);
    if (!base::WriteFile(*dir + "/" + name, "<!DOCTYPE html><html><body>v" + std::to_string(i) + "</body></html>"))
      return false;
    versions::Change c;
    c.text = true;
    c.where = "Section " + std::to_string(i % 40);
    if (i % 7 == 0) c.items = 1;
    meta->changes[name] = std::move(c);
  }
  return base::WriteFile(*dir + "/" + std::string(versions::kMetaFile), versions::FormatMeta(*meta)).has_value();
}

}  // namespace fernwick::bench
