#include "core/servedfront/version_history.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include <fmt/format.h>

#include "core/served/dir_chain.h"
#include "core/served/version_files.h"
#include "core/served/version_name.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/quote.h"
#include "lib/base/strings.h"

namespace fernwick::servedfront {
namespace {

int64_t MtimeMs(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

bool PageVersionName(std::string_view name) {
  return name.size() > 5 && base::EqualFold(name.substr(name.size() - 5), ".html") && served::IsVersionName(name);
}

// A regular file at path, examined without following a final link.
std::optional<struct stat> RegularFile(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return st;
}

}  // namespace

std::string VersionsDirFor(const std::string& base, std::string_view doc) {
  return base::filepath::Join(base, served::kVersionsDir, served::BackupSiteName(doc));
}

std::string RecoveredDirFor(const std::string& base, std::string_view doc) {
  return base::filepath::Join(base, served::kRecoveredDir, served::BackupSiteName(doc));
}

std::string IsoTimestamp(int64_t ms) {
  using namespace std::chrono;
  const sys_time<milliseconds> t{milliseconds(ms)};
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss hms{t - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                     hms.minutes().count(), hms.seconds().count(), hms.subseconds().count());
}

std::vector<VersionHistoryEntry> ListVersionEntries(const std::string& folder, bool recovered) {
  std::vector<VersionHistoryEntry> out;
  auto listed = base::ListDir(folder);
  if (!listed) return out;
  std::vector<served::VersionEntry> found;
  for (const base::DirEntry& e : *listed) {
    if (e.is_dir || e.is_symlink || !PageVersionName(e.name)) continue;
    const std::string full = base::filepath::Join(folder, e.name);
    if (auto st = RegularFile(full)) found.push_back({e.name, full, MtimeMs(*st)});
  }
  served::SortNewestFirst(found);
  for (const served::VersionEntry& v : found) {
    auto st = RegularFile(v.Full);
    if (!st) continue;
    VersionHistoryEntry e;
    const auto parts = served::ParseVersionName(v.Name);
    e.Order = parts && parts->instant ? *parts->instant : MtimeMs(*st);
    e.Seq = parts ? parts->count : 0;
    e.Size = st->st_size;
    e.Recovered = recovered;
    e.Pinned = !recovered && RegularFile(v.Full + std::string(served::kPinSuffix)).has_value();
    e.Time = IsoTimestamp(e.Order);
    e.Name = recovered ? std::string(kRecoveredPrefix) + v.Name : v.Name;
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<VersionHistoryEntry> ListChecked(const std::string& base, const std::string& folder, bool recovered) {
  if (!served::AssertVersionsChain(base, folder)) return {};
  return ListVersionEntries(folder, recovered);
}

std::vector<VersionHistoryEntry> DocumentHistory(const std::string& base, std::string_view doc) {
  std::vector<VersionHistoryEntry> all = ListChecked(base, VersionsDirFor(base, doc), false);
  std::vector<VersionHistoryEntry> recovered = ListChecked(base, RecoveredDirFor(base, doc), true);
  all.insert(all.end(), std::make_move_iterator(recovered.begin()), std::make_move_iterator(recovered.end()));
  std::stable_sort(all.begin(), all.end(), [](const VersionHistoryEntry& a, const VersionHistoryEntry& b) {
    if (a.Order != b.Order) return a.Order > b.Order;
    return a.Seq > b.Seq;
  });
  return all;
}

}  // namespace fernwick::servedfront
