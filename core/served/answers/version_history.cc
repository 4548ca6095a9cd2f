#include "core/served/answers/version_history.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "core/served/storage/dir_chain.h"
#include "core/served/storage/version_files.h"
#include "core/served/storage/version_name.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/quote.h"
#include "lib/base/strings.h"

namespace fernwick::servedfront {
namespace {

int64_t MtimeMs(const base::FileInfo& info) {
  return std::chrono::floor<std::chrono::milliseconds>(info.mtime.time_since_epoch()).count();
}

bool PageVersionName(std::string_view name) {
  return name.size() > 5 && base::EqualFold(name.substr(name.size() - 5), ".html") && served::IsVersionName(name);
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
  // Each entry is looked at once, by its name in the opened folder, as it
  // is listed; a version's time, size and pin marker all come from that
  // look, so a long history is read without walking each version's path.
  auto listed = base::ListDirInfo(folder);
  if (!listed) return out;
  // The regular file of that name, by its look in the listing (sorted by name).
  auto regular = [&](std::string_view name) -> const base::FileInfo* {
    auto it = std::lower_bound(listed->begin(), listed->end(), name,
                               [](const base::DirEntryInfo& e, std::string_view n) { return e.name < n; });
    return it != listed->end() && it->name == name && it->info.is_regular ? &it->info : nullptr;
  };
  std::vector<served::VersionEntry> found;
  for (const base::DirEntryInfo& e : *listed) {
    // (The order looks at names and times only: no path is made.)
    if (e.info.is_regular && PageVersionName(e.name)) found.push_back({e.name, "", MtimeMs(e.info)});
  }
  served::SortNewestFirst(found);
  out.reserve(found.size());
  std::string pin;  // (a version's marker name, made in one buffer)
  for (const served::VersionEntry& v : found) {
    const base::FileInfo& info = *regular(v.Name);
    VersionHistoryEntry e;
    const auto parts = served::ParseVersionName(v.Name);
    e.Order = parts && parts->instant ? *parts->instant : v.MtimeMs;
    e.Seq = parts ? parts->count : 0;
    e.Size = info.size;
    e.Recovered = recovered;
    if (!recovered) e.Pinned = regular(pin.assign(v.Name).append(served::kPinSuffix)) != nullptr;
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
