#include "core/history/versions/names.h"

#include <re2/re2.h>

#include <cstdlib>
#include <fmt/format.h>

namespace fernwick::versions {
namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

const RE2& NamePattern() {
  static const RE2 re(R"(^(\d{4})-(\d{2})-(\d{2})-(\d{2})-(\d{2})-(\d{2})-(\d{3})(Z|[+-]\d{4})(?:-(\d{2,}))?\.html$)");
  return re;
}

const RE2& DeltaPattern() {
  static const RE2 re(
      R"(^(\d{4}-\d{2}-\d{2}-\d{2}-\d{2}-\d{2}-\d{3}(?:Z|[+-]\d{4})(?:-\d{2,})?\.html)\.from-(\d{4}-\d{2}-\d{2}-\d{2}-\d{2}-\d{2}-\d{3}(?:Z|[+-]\d{4})(?:-\d{2,})?)\.zst$)");
  return re;
}

const RE2& KeyframePattern() {
  static const RE2 re(R"(^\d{4}-\d{2}-\d{2}-\d{2}-\d{2}-\d{2}-\d{3}(?:Z|[+-]\d{4})(?:-\d{2,})?\.key\.html\.zst$)");
  return re;
}

constexpr std::string_view kHtml = ".html";
constexpr std::string_view kKeyframeEnding = ".key.html.zst";

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Roll the month into the year first so that month 0 or 13 work.
  int64_t m0 = m - 1;
  y += FloorDiv(m0, 12);
  m0 -= FloorDiv(m0, 12) * 12;
  int64_t mm = m0 + 1;
  y -= mm <= 2;
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t mp = (mm + 9) % 12;
  const int64_t doy = (153 * mp + 2) / 5;  // day 1 of the month
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + (d - 1);
}

void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  *y = yoe + era * 400 + (*m <= 2);
}

std::string FormatStamp(const ZonedTime& t) {
  const int64_t ms = FloorDiv(duration_cast<nanoseconds>(t.instant.time_since_epoch()).count(), 1000000) +
                     int64_t{t.offset_seconds} * 1000;
  const int64_t days = FloorDiv(ms, 86400000);
  int64_t rest = ms - days * 86400000;
  int64_t y;
  unsigned mo, d;
  CivilFromDays(days, &y, &mo, &d);
  const int off = t.offset_seconds;
  const char sign = off < 0 ? '-' : '+';
  const int aoff = std::abs(off);
  return fmt::format("{:04d}-{:02d}-{:02d}-{:02d}-{:02d}-{:02d}-{:03d}{}{:02d}{:02d}", y, mo, d, rest / 3600000,
                     rest / 60000 % 60, rest / 1000 % 60, rest % 1000, sign, aoff / 3600, aoff / 60 % 60);
}

std::string EntryName(const ZonedTime& t, int64_t seq) {
  if (seq == 0) return FormatStamp(t) + ".html";
  return fmt::format("{}-{:02d}.html", FormatStamp(t), seq);
}

base::Result<ParsedName> ParseEntryName(std::string_view name) {
  std::string f[9];
  if (!RE2::FullMatch(name, NamePattern(), &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7], &f[8])) {
    return base::Fail(std::string(kInvalidVersionName), kCodeInvalidName);
  }
  auto num = [](const std::string& s) { return std::strtoll(s.c_str(), nullptr, 10); };
  int offset = 0;
  if (f[7] != "Z") {
    const int64_t hh = num(f[7].substr(1, 2)), mm = num(f[7].substr(3, 2));
    offset = static_cast<int>(hh * 3600 + mm * 60) * (f[7][0] == '-' ? -1 : 1);
  }
  ParsedName p;
  if (!f[8].empty()) {
    // A sequence too long for 64 bits is not a name this store could have made.
    if (f[8].size() > 18) return base::Fail(std::string(kInvalidVersionName), kCodeInvalidName);
    p.seq = num(f[8]);
  }
  const int64_t days = DaysFromCivil(num(f[0]), num(f[1]), num(f[2]));
  const int64_t secs = days * 86400 + num(f[3]) * 3600 + num(f[4]) * 60 + num(f[5]) - offset;
  p.time.instant = SysTime(duration_cast<SysTime::duration>(seconds(secs) + milliseconds(num(f[6]))));
  p.time.offset_seconds = offset;
  return p;
}

std::optional<DeltaName> ParseDeltaName(std::string_view name) {
  std::string version, stamp;
  if (!RE2::FullMatch(name, DeltaPattern(), &version, &stamp)) return std::nullopt;
  return DeltaName{std::move(version), KeyframeName(stamp)};
}

bool IsKeyframeName(std::string_view name) { return RE2::FullMatch(name, KeyframePattern()); }

std::string StampOf(std::string_view version_name) {
  if (version_name.ends_with(kHtml)) version_name.remove_suffix(kHtml.size());
  return std::string(version_name);
}

std::string KeyframeName(std::string_view stamp) { return std::string(stamp) + std::string(kKeyframeEnding); }

std::string DeltaFileName(std::string_view version_name, std::string_view stamp) {
  return fmt::format("{}.from-{}.zst", version_name, stamp);
}

bool OrderBefore(SysTime a_time, int64_t a_seq, std::string_view a_name, SysTime b_time, int64_t b_seq,
                 std::string_view b_name) {
  if (a_time != b_time) return a_time < b_time;
  if (a_seq != b_seq) return a_seq < b_seq;
  return a_name < b_name;
}

std::string FormatEntryTime(const ZonedTime& t) {
  const int64_t ns = duration_cast<nanoseconds>(t.instant.time_since_epoch()).count();
  const int64_t local_s = FloorDiv(ns, 1000000000) + t.offset_seconds;
  const int64_t frac = ns - FloorDiv(ns, 1000000000) * 1000000000;
  const int64_t days = FloorDiv(local_s, 86400);
  const int64_t rest = local_s - days * 86400;
  int64_t y;
  unsigned mo, d;
  CivilFromDays(days, &y, &mo, &d);
  std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", y, mo, d, rest / 3600, rest / 60 % 60,
                                rest % 60);
  if (frac != 0) {
    std::string digits = fmt::format("{:09d}", frac);
    while (digits.back() == '0') digits.pop_back();
    out += "." + digits;
  }
  if (t.offset_seconds == 0) return out + "Z";
  const int a = std::abs(t.offset_seconds);
  return out + fmt::format("{}{:02d}:{:02d}", t.offset_seconds < 0 ? '-' : '+', a / 3600, a / 60 % 60);
}

}  // namespace fernwick::versions
