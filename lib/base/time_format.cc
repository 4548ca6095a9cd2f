#include "lib/base/time_format.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace base {
namespace {

using namespace std::chrono;

struct Civil {
  int year;
  unsigned month, day, hour, minute, second;
  int64_t nanos;
};

Civil ToCivil(SysTime t, int offset_seconds) {
  auto local = time_point_cast<nanoseconds>(t) + seconds(offset_seconds);
  auto day = floor<days>(local);
  year_month_day ymd{day};
  auto tod = local - day;
  auto secs = floor<seconds>(tod);
  Civil c;
  c.year = static_cast<int>(ymd.year());
  c.month = static_cast<unsigned>(ymd.month());
  c.day = static_cast<unsigned>(ymd.day());
  c.hour = static_cast<unsigned>(secs.count() / 3600);
  c.minute = static_cast<unsigned>(secs.count() / 60 % 60);
  c.second = static_cast<unsigned>(secs.count() % 60);
  c.nanos = (tod - secs).count();
  return c;
}

std::string Zone(int offset_seconds) {
  if (offset_seconds == 0) return "Z";
  char sign = offset_seconds < 0 ? '-' : '+';
  int m = (offset_seconds < 0 ? -offset_seconds : offset_seconds) / 60;
  return fmt::format("{}{:02d}:{:02d}", sign, m / 60, m % 60);
}

// Writes v as exactly n digits ending at p + n.
void Put(char* p, unsigned v, int n) {
  for (int i = n - 1; i >= 0; --i, v /= 10) p[i] = static_cast<char>('0' + v % 10);
}

// Writes t at the offset into b (room for kRFC3339NanoMax): its length.
size_t FormatInto(char* b, SysTime t, int offset_seconds, bool nanos) {
  Civil c = ToCivil(t, offset_seconds);
  const unsigned zone = static_cast<unsigned>(offset_seconds < 0 ? -offset_seconds : offset_seconds) / 60;
  if (c.year < 0 || c.year > 9999 || zone / 60 > 99) {  // what digits alone can't write
    std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", c.year, c.month, c.day, c.hour,
                                  c.minute, c.second);
    if (nanos && c.nanos) {
      std::string frac = fmt::format("{:09d}", c.nanos);
      frac.erase(frac.find_last_not_of('0') + 1);
      out += "." + frac;
    }
    out += Zone(offset_seconds);
    const size_t n = std::min(out.size(), kRFC3339NanoMax);
    std::memcpy(b, out.data(), n);
    return n;
  }
  // The common case written digit by digit: "YYYY-MM-DDTHH:MM:SS", the
  // fraction without its trailing zeros, then "Z" or "+HH:MM".
  std::memcpy(b, "0000-00-00T00:00:00", 19);
  Put(b, static_cast<unsigned>(c.year), 4);
  Put(b + 5, c.month, 2);
  Put(b + 8, c.day, 2);
  Put(b + 11, c.hour, 2);
  Put(b + 14, c.minute, 2);
  Put(b + 17, c.second, 2);
  size_t n = 19;
  if (nanos && c.nanos) {
    b[n++] = '.';
    Put(b + n, static_cast<unsigned>(c.nanos), 9);
    n += 9;
    while (b[n - 1] == '0') --n;
  }
  if (offset_seconds == 0) {
    b[n++] = 'Z';
  } else {
    b[n++] = offset_seconds < 0 ? '-' : '+';
    Put(b + n, zone / 60, 2);
    b[n + 2] = ':';
    Put(b + n + 3, zone % 60, 2);
    n += 5;
  }
  return n;
}

std::string Format(SysTime t, int offset_seconds, bool nanos) {
  char b[kRFC3339NanoMax];
  return std::string(b, FormatInto(b, t, offset_seconds, nanos));
}

std::string Strftime(const std::tm& tm, const char* f) {
  char buf[256];
  size_t n = std::strftime(buf, sizeof buf, f, &tm);
  return std::string(buf, n);
}

// Reads exactly n digits at s[*i]; -1 when they are not all digits.
int Digits(std::string_view s, size_t* i, size_t n) {
  if (*i + n > s.size()) return -1;
  int v = 0;
  for (size_t k = 0; k < n; ++k) {
    char ch = s[*i + k];
    if (ch < '0' || ch > '9') return -1;
    v = v * 10 + (ch - '0');
  }
  *i += n;
  return v;
}

bool Expect(std::string_view s, size_t* i, char ch) {
  if (*i >= s.size() || s[*i] != ch) return false;
  ++*i;
  return true;
}

}  // namespace

std::string FormatRFC3339(SysTime t) { return Format(t, 0, false); }
std::string FormatRFC3339(SysTime t, int offset_seconds) { return Format(t, offset_seconds, false); }
std::string FormatRFC3339Nano(SysTime t) { return Format(t, 0, true); }
std::string FormatRFC3339Nano(SysTime t, int offset_seconds) { return Format(t, offset_seconds, true); }
size_t FormatRFC3339NanoTo(char (&out)[kRFC3339NanoMax], SysTime t) { return FormatInto(out, t, 0, true); }
std::string FormatRFC3339Local(SysTime t) { return Format(t, LocalOffsetSeconds(t), false); }

std::string FormatLogStamp(SysTime t) {
  // A thread logs many lines in the same second: the date and time up to
  // the seconds are made once per second, the milliseconds every time.
  struct Second {
    int64_t at = INT64_MIN;  // its Unix second
    std::string text;  // "YYYY-MM-DDTHH:MM:SS"
  };
  thread_local Second last;
  const auto ns = time_point_cast<nanoseconds>(t);
  const auto whole = floor<seconds>(ns);
  const int64_t second = whole.time_since_epoch().count();
  if (second != last.at) {
    Civil c = ToCivil(t, 0);
    last.text = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", c.year, c.month, c.day, c.hour, c.minute, c.second);
    last.at = second;
  }
  const int ms = static_cast<int>((ns - whole).count() / 1000000);
  std::string out;
  out.reserve(last.text.size() + 5);
  out.append(last.text);
  const char tail[] = {'.', static_cast<char>('0' + ms / 100), static_cast<char>('0' + ms / 10 % 10),
                       static_cast<char>('0' + ms % 10), 'Z'};
  out.append(tail, sizeof tail);
  return out;
}

std::string FormatUTC(SysTime t, const char* f) {
  std::time_t tt = static_cast<std::time_t>(UnixSeconds(t));
  std::tm tm{};
  gmtime_r(&tt, &tm);
  return Strftime(tm, f);
}

std::string FormatLocal(SysTime t, const char* f) {
  std::time_t tt = static_cast<std::time_t>(UnixSeconds(t));
  std::tm tm{};
  localtime_r(&tt, &tm);
  return Strftime(tm, f);
}

int LocalOffsetSeconds(SysTime t) {
  std::time_t tt = static_cast<std::time_t>(UnixSeconds(t));
  std::tm tm{};
  localtime_r(&tt, &tm);
  return static_cast<int>(tm.tm_gmtoff);
}

Result<SysTime> ParseRFC3339(std::string_view s, int* offset_seconds) {
  auto bad = [&](std::string_view why) {
    return Fail(fmt::format("parsing time \"{}\": {}", s, why), kInvalid);
  };
  size_t i = 0;
  int year = Digits(s, &i, 4);
  if (year < 0 || !Expect(s, &i, '-')) return bad("bad year");
  int month = Digits(s, &i, 2);
  if (month < 1 || month > 12 || !Expect(s, &i, '-')) return bad("month out of range");
  int day = Digits(s, &i, 2);
  if (day < 1 || !Expect(s, &i, 'T')) return bad("bad day");
  year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                     std::chrono::day(static_cast<unsigned>(day))};
  if (!ymd.ok()) return bad("day out of range");
  int hour = Digits(s, &i, 2);
  if (hour < 0 || hour > 23 || !Expect(s, &i, ':')) return bad("hour out of range");
  int minute = Digits(s, &i, 2);
  if (minute < 0 || minute > 59 || !Expect(s, &i, ':')) return bad("minute out of range");
  int second = Digits(s, &i, 2);
  if (second < 0 || second > 59) return bad("second out of range");
  int64_t nanos = 0;
  if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
    ++i;
    size_t start = i;
    int64_t scale = 100000000;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      nanos += (s[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
    if (i == start) return bad("bad fraction");
  }
  int offset = 0;
  if (Expect(s, &i, 'Z')) {
    offset = 0;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int sign = s[i] == '-' ? -1 : 1;
    ++i;
    int oh = Digits(s, &i, 2);
    if (oh < 0 || oh > 23 || !Expect(s, &i, ':')) return bad("time zone offset hour out of range");
    int om = Digits(s, &i, 2);
    if (om < 0 || om > 59) return bad("time zone offset minute out of range");
    offset = sign * (oh * 3600 + om * 60);
  } else {
    return bad("missing time zone");
  }
  if (i != s.size()) return bad("extra text after the time");
  // The clock counts nanoseconds in 64 bits: about the years 1678 to 2262.
  int64_t secs = static_cast<int64_t>(sys_days(ymd).time_since_epoch().count()) * 86400 + hour * 3600 +
                 minute * 60 + second - offset;
  const int64_t limit = duration_cast<seconds>(system_clock::duration::max()).count() - 1;
  if (secs > limit || secs < -limit) return bad("time out of range");
  auto t = system_clock::time_point(seconds(secs)) + duration_cast<system_clock::duration>(nanoseconds(nanos));
  if (offset_seconds) *offset_seconds = offset;
  return time_point_cast<system_clock::duration>(t);
}

int64_t UnixSeconds(SysTime t) { return floor<seconds>(t.time_since_epoch()).count(); }
int64_t UnixMillis(SysTime t) { return floor<milliseconds>(t.time_since_epoch()).count(); }
int64_t UnixNanos(SysTime t) { return duration_cast<nanoseconds>(t.time_since_epoch()).count(); }
SysTime FromUnixSeconds(int64_t s) { return SysTime(seconds(s)); }
SysTime FromUnixMillis(int64_t ms) { return SysTime(milliseconds(ms)); }
SysTime FromUnixNanos(int64_t ns) { return SysTime(duration_cast<system_clock::duration>(nanoseconds(ns))); }

}  // namespace base
