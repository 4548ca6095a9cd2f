#include "core/served/storage/version_name.h"

#include <algorithm>

#include <time.h>

#include <cstdlib>

#include <fmt/format.h>
#include <re2/re2.h>

namespace fernwick::served {
namespace {

const RE2& NamePattern() {
  static const RE2 re(
      R"(^(\d{4})-(\d{2})-(\d{2})-(\d{2})-(\d{2})-(\d{2})-(\d{3})(Z|[+-]\d{4})?(?:-(\d{3}))?\.[A-Za-z0-9]+$)");
  return re;
}

struct Parsed {
  int f[7] = {};
  std::string zone;
  std::string count;
};

std::optional<Parsed> Parse(std::string_view name) {
  Parsed p;
  if (!RE2::FullMatch(name, NamePattern(), &p.f[0], &p.f[1], &p.f[2], &p.f[3], &p.f[4], &p.f[5], &p.f[6], &p.zone,
                      &p.count))
    return std::nullopt;
  return p;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

bool IsVersionName(std::string_view name) { return RE2::FullMatch(name, NamePattern()); }

std::string GenerateTimestamp(int64_t ms, int offset_minutes) {
  const int64_t local_ms = ms + static_cast<int64_t>(offset_minutes) * 60000;
  const time_t secs = static_cast<time_t>(FloorDiv(local_ms, 1000));
  const int milli = static_cast<int>(local_ms - static_cast<int64_t>(secs) * 1000);
  struct tm t {};
  ::gmtime_r(&secs, &t);
  const int off = std::abs(offset_minutes);
  return fmt::format("{:04d}-{:02d}-{:02d}-{:02d}-{:02d}-{:02d}-{:03d}{}{:02d}{:02d}", t.tm_year + 1900, t.tm_mon + 1,
                     t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, milli, offset_minutes < 0 ? "-" : "+", off / 60,
                     off % 60);
}

std::optional<int64_t> InstantOf(const Parsed* p) {
  if (p->zone.empty()) return std::nullopt;
  const int64_t days = DaysFromCivil(p->f[0], static_cast<unsigned>(p->f[1]), static_cast<unsigned>(p->f[2]));
  int64_t ms = ((days * 24 + p->f[3]) * 60 + p->f[4]) * 60000 + static_cast<int64_t>(p->f[5]) * 1000 + p->f[6];
  if (p->zone != "Z") {
    const int64_t off = (std::stoi(p->zone.substr(1, 2)) * 60 + std::stoi(p->zone.substr(3, 2))) * 60000LL;
    ms += p->zone[0] == '+' ? -off : off;
  }
  return ms;
}

std::optional<int64_t> ParseVersionTimestamp(std::string_view name) {
  auto p = Parse(name);
  if (!p) return std::nullopt;
  return InstantOf(&*p);
}

std::optional<VersionNameParts> ParseVersionName(std::string_view name) {
  auto p = Parse(name);
  if (!p) return std::nullopt;
  return VersionNameParts{InstantOf(&*p), p->count.empty() ? 0 : std::stoi(p->count)};
}

int CollisionSuffix(std::string_view name) {
  auto p = Parse(name);
  if (!p || p->count.empty()) return 0;
  return std::stoi(p->count);
}

std::optional<std::string> VersionStamp(std::string_view name) {
  if (!IsVersionName(name)) return std::nullopt;
  // The stamp is 23 characters; the zone, when present, follows it.
  std::string out(name.substr(0, 23));
  auto p = Parse(name);
  out += p->zone;
  return out;
}

int64_t VersionSortKey(const VersionEntry& e) { return ParseVersionTimestamp(e.Name).value_or(e.MtimeMs); }

int CompareNewestFirst(const VersionEntry& a, const VersionEntry& b) {
  const int64_t ka = VersionSortKey(a), kb = VersionSortKey(b);
  if (ka != kb) return ka > kb ? -1 : 1;
  const int ca = CollisionSuffix(a.Name), cb = CollisionSuffix(b.Name);
  if (ca != cb) return ca > cb ? -1 : 1;
  return 0;
}

void SortNewestFirst(std::vector<VersionEntry>& entries) {
  struct Keyed {
    int64_t key;
    int suffix;
    size_t at;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i)
    keyed.push_back({VersionSortKey(entries[i]), CollisionSuffix(entries[i].Name), i});
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    return a.key != b.key ? a.key > b.key : a.suffix > b.suffix;
  });
  std::vector<VersionEntry> sorted;
  sorted.reserve(entries.size());
  for (const Keyed& k : keyed) sorted.push_back(std::move(entries[k.at]));
  entries = std::move(sorted);
}

std::string BackupSiteName(std::string_view doc) {
  auto ends_with_fold = [&](std::string_view ext) {
    if (doc.size() < ext.size()) return false;
    std::string_view tail = doc.substr(doc.size() - ext.size());
    for (size_t i = 0; i < ext.size(); ++i) {
      char c = tail[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != ext[i]) return false;
    }
    return true;
  };
  for (std::string_view ext : {std::string_view(".html"), std::string_view(".fernwick")})
    if (ends_with_fold(ext)) return std::string(doc.substr(0, doc.size() - ext.size()));
  return std::string(doc);
}

}  // namespace fernwick::served
