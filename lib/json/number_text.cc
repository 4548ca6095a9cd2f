#include "lib/json/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace json {
namespace {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The power of ten of the leading non-zero digit of valid number text, plus
// one (so 1e400 gives 401 and 0.001 gives -2); clamped to avoid overflow.
long DecimalMagnitude(const char* p, const char* e) {
  if (p < e && *p == '-') p++;
  long mag = 0;
  bool seen = false;
  while (p < e && IsDigit(*p)) {
    if (*p != '0' || seen) {
      seen = true;
      mag++;
    }
    p++;
  }
  if (p < e && *p == '.') {
    p++;
    while (p < e && IsDigit(*p)) {
      if (!seen) {
        if (*p != '0') seen = true;
        else mag--;
      }
      p++;
    }
  }
  if (!seen) return -1000000;  // all zeros
  long exp = 0;
  if (p < e && (*p == 'e' || *p == 'E')) {
    p++;
    bool eneg = p < e && *p == '-';
    if (p < e && (*p == '+' || *p == '-')) p++;
    while (p < e && IsDigit(*p)) {
      if (exp < 100000000) exp = exp * 10 + (*p - '0');
      p++;
    }
    if (eneg) exp = -exp;
  }
  return mag + exp;
}

}  // namespace

const char* ScanNumber(const char* p, const char* end, const char** bad, bool* is_integer) {
  auto fail = [&](const char* at) -> const char* {
    if (bad) *bad = at;
    return nullptr;
  };
  bool integer = true;
  if (p < end && *p == '-') p++;
  if (p == end) return fail(p);
  if (*p == '0') {
    p++;
  } else if (IsDigit(*p)) {
    while (p < end && IsDigit(*p)) p++;
  } else {
    return fail(p);
  }
  if (p < end && *p == '.') {
    integer = false;
    p++;
    if (p == end || !IsDigit(*p)) return fail(p);
    while (p < end && IsDigit(*p)) p++;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    integer = false;
    p++;
    if (p < end && (*p == '+' || *p == '-')) p++;
    if (p == end || !IsDigit(*p)) return fail(p);
    while (p < end && IsDigit(*p)) p++;
  }
  if (is_integer) *is_integer = integer;
  return p;
}

double NumberTextToDouble(std::string_view text) {
  const char* b = text.data();
  const char* e = b + text.size();
  bool neg = b < e && *b == '-';
  double d = 0;
  auto [ptr, ec] = std::from_chars(b, e, d);
  if (ec == std::errc::result_out_of_range) {
    // Beyond the double range: infinite when the decimal magnitude is
    // large, a zero when it is small.
    if (DecimalMagnitude(b, e) > 0) {
      return neg ? -std::numeric_limits<double>::infinity()
                 : std::numeric_limits<double>::infinity();
    }
    return neg ? -0.0 : 0.0;
  }
  (void)ptr;
  return d;
}

}  // namespace json
