#include "app/hostwire/time_zone.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>

#include "lib/base/file_util.h"

namespace fernwick::app::hostwire {

// One change date of a rule and the local time of day it happens at.
struct ChangeDate {
  enum class Form { kMonthWeekDay, kJulian1, kJulian0 } form = Form::kMonthWeekDay;
  int month = 0, week = 0, weekday = 0, day = 0;
  int64_t time = 7200;  // seconds after local midnight
};

struct TimeZone::Rule {
  int64_t std_offset = 0;  // seconds east of UTC
  std::optional<int64_t> dst_offset;
  ChangeDate start, end;  // daylight time begins, ends
};

namespace {

constexpr size_t kMaxZoneFile = 1 << 20;
constexpr int64_t kDay = 86400;

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

int64_t DaysFromCivil(int y, int m, int d) {
  using namespace std::chrono;
  return sys_days(year{y} / month{static_cast<unsigned>(m)} / day{static_cast<unsigned>(d)}).time_since_epoch().count();
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The day (since 1970) of a change date in year y.
int64_t DayOfChange(const ChangeDate& c, int y) {
  switch (c.form) {
    case ChangeDate::Form::kJulian1: {  // 1..365, February 29 never counted
      int64_t d = DaysFromCivil(y, 1, 1) + c.day - 1;
      if (IsLeap(y) && c.day >= 60) ++d;
      return d;
    }
    case ChangeDate::Form::kJulian0:
      return DaysFromCivil(y, 1, 1) + c.day;
    case ChangeDate::Form::kMonthWeekDay: {
      int64_t first = DaysFromCivil(y, c.month, 1);
      int64_t first_weekday = ((first + 4) % 7 + 7) % 7;  // 1970-01-01 was a Thursday (4)
      int64_t d = first + (c.weekday - first_weekday + 7) % 7 + 7 * (c.week - 1);
      int next_month = c.month == 12 ? 1 : c.month + 1;
      int64_t month_end = DaysFromCivil(c.month == 12 ? y + 1 : y, next_month, 1);
      while (d >= month_end) d -= 7;  // week 5: the last such weekday
      return d;
    }
  }
  return 0;
}

class RuleReader {
 public:
  explicit RuleReader(std::string_view s) : s_(s) {}
  bool AtEnd() const { return i_ == s_.size(); }
  bool Take(char c) {
    if (i_ < s_.size() && s_[i_] == c) return ++i_, true;
    return false;
  }
  bool Name() {
    if (Take('<')) {
      size_t close = s_.find('>', i_);
      if (close == std::string_view::npos || close == i_) return false;
      i_ = close + 1;
      return true;
    }
    size_t begin = i_;
    while (i_ < s_.size() && ((s_[i_] >= 'A' && s_[i_] <= 'Z') || (s_[i_] >= 'a' && s_[i_] <= 'z'))) ++i_;
    return i_ - begin >= 3;
  }
  std::optional<int64_t> Number(int max_digits) {
    size_t begin = i_;
    int64_t n = 0;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9' && i_ - begin < static_cast<size_t>(max_digits)) {
      n = n * 10 + (s_[i_++] - '0');
    }
    if (i_ == begin) return std::nullopt;
    return n;
  }
  // [+-]hh[:mm[:ss]] in seconds, hours up to 167.
  std::optional<int64_t> Duration() {
    int64_t sign = 1;
    if (Take('-'))
      sign = -1;
    else
      Take('+');
    auto h = Number(3);
    if (!h || *h > 167) return std::nullopt;
    int64_t total = *h * 3600;
    if (Take(':')) {
      auto m = Number(2);
      if (!m || *m > 59) return std::nullopt;
      total += *m * 60;
      if (Take(':')) {
        auto sec = Number(2);
        if (!sec || *sec > 59) return std::nullopt;
        total += *sec;
      }
    }
    return sign * total;
  }
  std::optional<ChangeDate> Date() {
    ChangeDate c;
    if (Take('M')) {
      auto m = Number(2);
      if (!m || *m < 1 || *m > 12 || !Take('.')) return std::nullopt;
      auto w = Number(1);
      if (!w || *w < 1 || *w > 5 || !Take('.')) return std::nullopt;
      auto d = Number(1);
      if (!d || *d > 6) return std::nullopt;
      c.month = static_cast<int>(*m), c.week = static_cast<int>(*w), c.weekday = static_cast<int>(*d);
    } else if (Take('J')) {
      auto n = Number(3);
      if (!n || *n < 1 || *n > 365) return std::nullopt;
      c.form = ChangeDate::Form::kJulian1, c.day = static_cast<int>(*n);
    } else {
      auto n = Number(3);
      if (!n || *n > 365) return std::nullopt;
      c.form = ChangeDate::Form::kJulian0, c.day = static_cast<int>(*n);
    }
    if (Take('/')) {
      auto t = Duration();
      if (!t) return std::nullopt;
      c.time = *t;
    }
    return c;
  }

 private:
  std::string_view s_;
  size_t i_ = 0;
};

std::optional<TimeZone::Rule> ParseRule(std::string_view text) {
  RuleReader r(text);
  TimeZone::Rule rule;
  if (!r.Name()) return std::nullopt;
  auto std_off = r.Duration();
  if (!std_off) return std::nullopt;
  rule.std_offset = -*std_off;  // the rule counts hours west
  if (r.AtEnd()) return rule;
  if (!r.Name()) return std::nullopt;
  rule.dst_offset = rule.std_offset + 3600;
  if (!r.AtEnd() && !r.Take(',')) {
    auto dst_off = r.Duration();
    if (!dst_off) return std::nullopt;
    rule.dst_offset = -*dst_off;
    if (!r.Take(',')) return r.AtEnd() ? std::optional(rule) : std::nullopt;
  } else if (r.AtEnd()) {
    // No dates: the United States' rule of 2007, as the C library assumes.
    rule.start = ChangeDate{.month = 3, .week = 2, .weekday = 0};
    rule.end = ChangeDate{.month = 11, .week = 1, .weekday = 0};
    return rule;
  }
  auto start = r.Date();
  if (!start || !r.Take(',')) return std::nullopt;
  auto end = r.Date();
  if (!end || !r.AtEnd()) return std::nullopt;
  rule.start = *start;
  rule.end = *end;
  return rule;
}

int64_t RuleOffset(const TimeZone::Rule& rule, int64_t utc) {
  if (!rule.dst_offset) return rule.std_offset;
  // Both changes of the year that utc falls in by standard time. Daylight
  // time begins at start.time local standard time and ends at end.time
  // local daylight time.
  int64_t day = FloorDiv(utc + rule.std_offset, kDay);
  using namespace std::chrono;
  int y = static_cast<int>(year_month_day(sys_days(days(day))).year());
  int64_t begins = DayOfChange(rule.start, y) * kDay + rule.start.time - rule.std_offset;
  int64_t ends = DayOfChange(rule.end, y) * kDay + rule.end.time - *rule.dst_offset;
  // North of the equator daylight time lies within the year; south of it,
  // it spans New Year.
  bool dst = begins < ends ? (utc >= begins && utc < ends) : (utc < ends || utc >= begins);
  return dst ? *rule.dst_offset : rule.std_offset;
}

class Bytes {
 public:
  explicit Bytes(std::string_view b) : b_(b) {}
  bool Has(size_t n) const { return b_.size() - i_ >= n; }
  bool Skip(size_t n) {
    if (!Has(n)) return false;
    i_ += n;
    return true;
  }
  int64_t Int(size_t width) {  // big-endian, signed
    uint64_t v = 0;
    for (size_t k = 0; k < width; ++k) v = v << 8 | static_cast<uint8_t>(b_[i_ + k]);
    i_ += width;
    if (width == 4) return static_cast<int32_t>(static_cast<uint32_t>(v));
    return static_cast<int64_t>(v);
  }
  uint8_t Byte() { return static_cast<uint8_t>(b_[i_++]); }
  std::string_view Rest() const { return b_.substr(i_); }

 private:
  std::string_view b_;
  size_t i_ = 0;
};

struct Counts {
  int64_t isut, isstd, leap, time, type, chars;
};

std::optional<Counts> Header(Bytes& in, char* version) {
  if (!in.Has(44) || in.Rest().substr(0, 4) != "TZif") return std::nullopt;
  in.Skip(4);
  *version = static_cast<char>(in.Byte());
  in.Skip(15);
  Counts c{in.Int(4), in.Int(4), in.Int(4), in.Int(4), in.Int(4), in.Int(4)};
  if (c.isut < 0 || c.isstd < 0 || c.leap < 0 || c.time < 0 || c.type < 1 || c.type > 256 || c.chars < 0) {
    return std::nullopt;
  }
  return c;
}

}  // namespace

TimeZone TimeZone::UTC() { return TimeZone(); }

base::Result<TimeZone> TimeZone::FromRule(std::string_view text) {
  auto rule = ParseRule(text);
  if (!rule) return base::Fail("hostwire: not a time zone rule: " + std::string(text.substr(0, 64)));
  TimeZone z;
  z.before_ = rule->std_offset;
  z.rule_ = std::make_shared<const Rule>(*rule);
  return z;
}

base::Result<TimeZone> TimeZone::FromTZif(std::string_view bytes) {
  auto bad = [] { return base::Fail("hostwire: not a zone file"); };
  Bytes in(bytes);
  char version = 0;
  auto c = Header(in, &version);
  if (!c) return bad();
  size_t width = 4;
  if (version >= '2') {  // skip the 32-bit block for the 64-bit one
    size_t v1 = c->time * 5 + c->type * 6 + c->chars + c->leap * 8 + c->isstd + c->isut;
    if (!in.Skip(v1)) return bad();
    c = Header(in, &version);
    if (!c) return bad();
    width = 8;
  }
  if (!in.Has(c->time * (width + 1) + c->type * 6 + c->chars + c->leap * (width + 4) + c->isstd + c->isut)) {
    return bad();
  }
  std::vector<int64_t> times(c->time);
  for (int64_t& t : times) t = in.Int(width);
  std::vector<uint8_t> index(c->time);
  for (uint8_t& i : index) i = in.Byte();
  std::vector<int64_t> offsets(c->type);
  for (int64_t& o : offsets) {
    o = in.Int(4);
    in.Skip(2);
  }
  TimeZone z;
  z.before_ = offsets[0];
  for (size_t k = 0; k < times.size(); ++k) {
    if (index[k] >= offsets.size()) return bad();
    if (!z.transitions_.empty() && times[k] <= z.transitions_.back().at) return bad();
    z.transitions_.push_back({times[k], offsets[index[k]]});
  }
  in.Skip(c->chars + c->leap * (width + 4) + c->isstd + c->isut);
  std::string_view footer = in.Rest();
  if (width == 8 && footer.size() >= 2 && footer[0] == '\n') {
    size_t end = footer.find('\n', 1);
    if (end != std::string_view::npos && end > 1) {
      if (auto rule = ParseRule(footer.substr(1, end - 1))) z.rule_ = std::make_shared<const Rule>(*rule);
    }
  }
  return z;
}

base::Result<TimeZone> TimeZone::Named(std::string_view name) {
  if (!name.empty() && name.front() == ':') name.remove_prefix(1);
  if (name.empty()) return base::Fail("hostwire: no time zone name");
  std::string path;
  if (name.front() == '/') {
    path = std::string(name);
  } else {
    bool safe = name.find("..") == std::string_view::npos;
    if (safe) path = "/usr/share/zoneinfo/" + std::string(name);
  }
  if (!path.empty()) {
    if (auto bytes = base::ReadFileLimited(path, kMaxZoneFile); bytes) return FromTZif(*bytes);
  }
  return FromRule(name);
}

TimeZone TimeZone::Local() {
  if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0') {
    if (auto z = Named(tz); z) return std::move(*z);
    return UTC();
  }
  if (auto z = Named("/etc/localtime"); z) return std::move(*z);
  return UTC();
}

int64_t TimeZone::OffsetAtSeconds(int64_t utc) const {
  if (transitions_.empty() || utc < transitions_.front().at) {
    if (transitions_.empty() && rule_) return RuleOffset(*rule_, utc);
    return before_;
  }
  if (rule_ && utc >= transitions_.back().at) return RuleOffset(*rule_, utc);
  auto after = std::upper_bound(transitions_.begin(), transitions_.end(), utc,
                                [](int64_t t, const Transition& tr) { return t < tr.at; });
  return std::prev(after)->offset;
}

int64_t TimeZone::OffsetAt(base::SysTime t) const { return OffsetAtSeconds(base::UnixSeconds(t)); }

int64_t TimeZone::DayOf(base::SysTime t) const {
  int64_t s = base::UnixSeconds(t);
  return FloorDiv(s + OffsetAtSeconds(s), kDay);
}

int64_t TimeZone::SecondOfDay(base::SysTime t) const {
  int64_t s = base::UnixSeconds(t);
  int64_t local = s + OffsetAtSeconds(s);
  return local - FloorDiv(local, kDay) * kDay;
}

}  // namespace fernwick::app::hostwire
