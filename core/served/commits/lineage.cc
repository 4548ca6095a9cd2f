#include "core/served/commits/lineage.h"

#include <sys/stat.h>

#include <algorithm>

#include "core/served/storage/dir_chain.h"
#include "core/served/storage/page_split.h"
#include "core/served/storage/page_state_store.h"
#include "core/served/storage/version_files.h"
#include "core/served/storage/version_name.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::commits {
namespace {

bool EndsWithHTML(std::string_view name) {
  if (name.size() < 5) return false;
  std::string tail(name.substr(name.size() - 5));
  for (char& c : tail)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return tail == ".html";
}

}  // namespace

std::vector<std::string> NewestVersionFiles(const std::string& base, const std::string& name) {
  std::vector<std::string> out;
  const std::string folder =
      base::filepath::Join(base::filepath::Join(base, served::kVersionsDir), served::BackupSiteName(name));
  if (!served::AssertVersionsChain(base, folder)) return out;
  auto listed = base::ListDir(folder);
  if (!listed) return out;
  std::vector<served::VersionEntry> entries;
  for (const auto& e : *listed) {
    if (!served::IsVersionName(e.name) || !EndsWithHTML(e.name)) continue;
    const std::string full = folder + "/" + e.name;
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const int64_t ms = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    entries.push_back({e.name, full, ms});
  }
  served::SortNewestFirst(entries);
  out.reserve(entries.size());
  for (auto& e : entries) out.push_back(std::move(e.Full));
  return out;
}

namespace {

// The lineage test's shared steps: the versions among the 50 newest that
// carry page's revision, in order, up to the first when first_only.
std::vector<LineageVersion> Matching(const std::string& base, const std::string& name, std::string_view page,
                                     bool first_only) {
  std::vector<LineageVersion> out;
  // Only a page with a block-editor region has a lineage.
  if (!served::MayHoldRegion(page) || served::SplitPage(page).second) return out;
  const std::string incoming = served::PageRevOf(page);
  if (incoming.empty()) return out;
  auto disk = base::ReadFile(base::filepath::Join(base, name));
  if (!disk) return out;
  const std::string on_disk = served::PageRevOf(*disk);
  if (on_disk.empty()) return out;
  auto entry = served::ReadPageState(base, name, on_disk, /*exact=*/true);
  if (!entry || !*entry) return out;
  if ((*entry)->Rev == incoming) return out;
  const auto versions = NewestVersionFiles(base, name);
  const size_t n = std::min(versions.size(), kLineageVersions);
  for (size_t i = 0; i < n; ++i) {
    auto text = base::ReadFile(versions[i]);
    if (!text || text->find(incoming) == std::string::npos) continue;
    if (served::PageRevOf(*text) != incoming) continue;
    out.push_back({base::filepath::Base(versions[i]), std::move(*text)});
    if (first_only) break;
  }
  return out;
}

}  // namespace

bool StalePageLineage(const std::string& base, const std::string& name, std::string_view page) {
  return !Matching(base, name, page, /*first_only=*/true).empty();
}

std::vector<LineageVersion> RebaseVersions(const std::string& base, const std::string& name, std::string_view page) {
  return Matching(base, name, page, /*first_only=*/false);
}

}  // namespace fernwick::commits
