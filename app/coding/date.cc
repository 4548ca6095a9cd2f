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

std::string WriteDate(base::SysTime t) { return base::FormatLogStamp(t); }

}  // namespace fernwick::app::coding
