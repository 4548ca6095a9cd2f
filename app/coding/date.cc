#include "app/coding/date.h"

#include <fmt/format.h>

#include "app/coding/failure.h"

namespace fernwick::app::coding {
namespace {

// "2025-03-01T09:30:05" takes 19 characters; what follows tells the forms apart.
constexpr size_t kSecondsEnd = 19;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::optional<base::SysTime> Parse(std::string_view text) {
  auto t = base::ParseRFC3339(text);
  if (!t) return std::nullopt;
  return *t;
}

}  // namespace

std::optional<base::SysTime> ParseDateWithFraction(std::string_view text) {
  if (text.size() <= kSecondsEnd || text[kSecondsEnd] != '.') return std::nullopt;
  size_t i = kSecondsEnd + 1;
  while (i < text.size() && IsDigit(text[i])) ++i;
  size_t digits = i - (kSecondsEnd + 1);
  if (digits < 1 || digits > 9) return std::nullopt;
  return Parse(text);
}

std::optional<base::SysTime> ParseDateWithoutFraction(std::string_view text) {
  if (text.size() <= kSecondsEnd) return std::nullopt;
  char c = text[kSecondsEnd];
  if (c != 'Z' && c != '+' && c != '-') return std::nullopt;
  return Parse(text);
}

base::Result<base::SysTime> DecodeDate(const json::Value& v, const Path& at) {
  if (v.IsNull()) return Fail(Failure::kValueNotFound, at, "expected a date, found null");
  if (!v.IsString()) {
    return Fail(Failure::kTypeMismatch, at, fmt::format("expected a date, found {}", json::KindName(v.kind())));
  }
  if (auto t = ParseDateWithFraction(v.string())) return *t;
  if (auto t = ParseDateWithoutFraction(v.string())) return *t;
  return Fail(Failure::kDataCorrupted, at, kNotADate);
}

std::string WriteDate(base::SysTime t) {
  std::string out = base::FormatLogStamp(t);  // "...:05.250Z"
  const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  const int64_t fraction = ((ns % 1000000000) + 1000000000) % 1000000000;
  if (fraction % 1000000 == 0) return out;
  // More than milliseconds: as many digits as keep the instant (6 or 9).
  std::string digits = fmt::format("{:09d}", fraction);
  if (fraction % 1000 == 0) digits.resize(6);
  out.resize(out.size() - 4);  // ".250Z" less its point
  return out + digits + "Z";
}

}  // namespace fernwick::app::coding
