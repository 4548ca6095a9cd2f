#include "lib/json/format_double.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace json {

void AppendFiniteDouble(std::string* out, double d, bool keep_negative_zero) {
  if (d == 0) {
    if (std::signbit(d) && keep_negative_zero) out->push_back('-');
    out->push_back('0');
    return;
  }
  // Shortest digits in scientific form: [-]D[.DDD]e[+-]XX.
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  const char* p = buf;
  const char* end = r.ptr;
  if (*p == '-') {
    out->push_back('-');
    p++;
  }
  char digits[20];
  int k = 0;
  while (p < end && *p != 'e') {
    if (*p != '.') digits[k++] = *p;
    p++;
  }
  // The exponent after 'e': a sign and at least two digits (not terminated).
  int exp10 = 0;
  const char* q = p + 1;
  bool neg_exp = q < end && *q == '-';
  if (q < end && (*q == '+' || *q == '-')) q++;
  std::from_chars(q, end, exp10);
  if (neg_exp) exp10 = -exp10;
  int n = exp10 + 1;             // position of the decimal point
  if (k <= n && n <= 21) {
    out->append(digits, k);
    out->append(static_cast<size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out->append(digits, n);
    out->push_back('.');
    out->append(digits + n, k - n);
  } else if (-6 < n && n <= 0) {
    out->append("0.");
    out->append(static_cast<size_t>(-n), '0');
    out->append(digits, k);
  } else {
    out->push_back(digits[0]);
    if (k > 1) {
      out->push_back('.');
      out->append(digits + 1, k - 1);
    }
    out->push_back('e');
    int e = n - 1;
    out->push_back(e < 0 ? '-' : '+');
    char eb[8];
    auto er = std::to_chars(eb, eb + sizeof eb, std::abs(e));
    out->append(eb, er.ptr);
  }
}

}  // namespace json
