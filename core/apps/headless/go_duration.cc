#include "core/apps/headless/go_duration.h"

#include <cstdint>

namespace fernwick::svcrun {

namespace {

// v as a decimal with prec fractional digits, trailing zeros (and a bare
// point) dropped.
std::string Fraction(uint64_t v, int prec) {
  std::string digits = std::to_string(v);
  if (prec == 0) return digits;
  if (static_cast<int>(digits.size()) <= prec) digits.insert(0, prec + 1 - digits.size(), '0');
  std::string whole = digits.substr(0, digits.size() - prec);
  std::string frac = digits.substr(digits.size() - prec);
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  return frac.empty() ? whole : whole + "." + frac;
}

}  // namespace

std::string GoDuration(std::chrono::nanoseconds d) {
  const int64_t ns = d.count();
  if (ns == 0) return "0s";
  const bool neg = ns < 0;
  const uint64_t u = neg ? static_cast<uint64_t>(-(ns + 1)) + 1 : static_cast<uint64_t>(ns);
  std::string out;
  if (u < 1'000'000'000ULL) {
    if (u < 1'000ULL) out = std::to_string(u) + "ns";
    else if (u < 1'000'000ULL) out = Fraction(u, 3) + "\xC2\xB5s";
    else out = Fraction(u, 6) + "ms";
  } else {
    uint64_t secs = u / 1'000'000'000ULL;
    const uint64_t frac = u % 1'000'000'000ULL;
    const uint64_t hours = secs / 3600;
    const uint64_t mins = (secs / 60) % 60;
    secs %= 60;
    out = Fraction(secs * 1'000'000'000ULL + frac, 9) + "s";
    if (hours > 0 || mins > 0) out = std::to_string(mins) + "m" + out;
    if (hours > 0) out = std::to_string(hours) + "h" + out;
  }
  return neg ? "-" + out : out;
}

}  // namespace fernwick::svcrun
