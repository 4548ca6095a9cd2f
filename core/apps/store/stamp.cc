#include "core/apps/store/stamp.h"

namespace fernwick::pageapps {

namespace {

constexpr std::string_view kUnset = "0001-01-01T00:00:00Z";

}  // namespace

Stamp Stamp::Local(base::SysTime t) { return {t, base::LocalOffsetSeconds(t), true}; }

bool Before(const Stamp& a, const Stamp& b) {
  if (a.set != b.set) return !a.set;
  return a.set && a.at < b.at;
}

std::string FormatStamp(const Stamp& s) {
  if (!s.set) return std::string(kUnset);
  return base::FormatRFC3339Nano(s.at, s.offset);
}

base::Result<Stamp> ParseStamp(std::string_view text) {
  if (text == kUnset) return Stamp{};
  Stamp s;
  s.at = TRY(base::ParseRFC3339(text, &s.offset));
  s.set = true;
  return s;
}

base::Status FromJson(const json::Value& v, Stamp* s, const json::DecodeOptions&) {
  if (!v.IsString()) return base::Fail(json::TypeError(v, "time"));
  auto parsed = ParseStamp(v.string());
  if (!parsed) return base::Fail(parsed.error());
  *s = *parsed;
  return base::Ok();
}

json::Value ToJson(const Stamp& s) { return json::Value(FormatStamp(s)); }

}  // namespace fernwick::pageapps
