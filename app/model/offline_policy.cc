#include "app/model/offline_policy.h"

#include <array>
#include <string>
#include <tuple>

#include "app/coding/decode.h"
#include "app/coding/encode.h"
#include "lib/base/utf8.h"

namespace fernwick::app::model {
namespace {

using coding::Field;

constexpr std::array<RawCase<OfflineMode>, 2> kModes{{
    {OfflineMode::default_, "default"},
    {OfflineMode::full, "full"},
}};

constexpr std::array<RawCase<OfflineSpace>, 3> kSpaces{{
    {OfflineSpace::mb500, "500mb"},
    {OfflineSpace::gb2, "2gb"},
    {OfflineSpace::gb10, "10gb"},
}};

// In the order of their keys, so that the policy is written with sorted
// keys by any writer (the core reads it inside an action's sorted body).
constexpr auto kPolicyFields = std::tuple{
    Field{"audio", &OfflinePolicy::audio},     Field{"images", &OfflinePolicy::images},
    Field{"limitMB", &OfflinePolicy::limitMB}, Field{"limited", &OfflinePolicy::limited},
    Field{"mode", &OfflinePolicy::mode},       Field{"space", &OfflinePolicy::space},
    Field{"video", &OfflinePolicy::video},
};

constexpr auto kStateFields = std::tuple{
    Field{"available", &OfflineState::available},
    Field{"bytes", &OfflineState::bytes},
    Field{"files", &OfflineState::files},
};

// White space and line ends as Unicode counts them.
bool IsSpace(char32_t r) {
  return r == ' ' || (r >= 0x09 && r <= 0x0D) || r == 0x85 || r == 0xA0 || r == 0x1680 ||
         (r >= 0x2000 && r <= 0x200A) || r == 0x2028 || r == 0x2029 || r == 0x202F || r == 0x205F || r == 0x3000;
}

// text without white space at either end.
std::string_view Trim(std::string_view text) {
  size_t begin = text.size(), end = 0;
  for (size_t at = 0; at < text.size();) {
    base::DecodedRune r = base::DecodeRune(text.substr(at));
    if (!IsSpace(r.rune)) {
      if (begin == text.size()) begin = at;
      end = at + r.size;
    }
    at += r.size;
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

}  // namespace

std::span<const RawCase<OfflineMode>> RawCases(OfflineMode) { return kModes; }
std::span<const RawCase<OfflineSpace>> RawCases(OfflineSpace) { return kSpaces; }

std::optional<int64_t> OfflinePolicy::parseLimitMB(std::string_view text) {
  std::string_view trimmed = Trim(text);
  if (trimmed.empty()) return 0;
  std::string digits;
  for (char c : trimmed) {
    if (c != ',') digits.push_back(c);
  }
  if (digits.empty()) return std::nullopt;
  int64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    // Past maxLimitMB the exact value no longer matters: stop before it can overflow.
    if (n <= maxLimitMB) n = n * 10 + (c - '0');
  }
  if (n == 0) return 0;
  if (n < minLimitMB || n > maxLimitMB) return std::nullopt;
  return n;
}

std::string OfflinePolicy::formatLimitMB(int64_t mb) { return mb <= 0 ? std::string() : std::to_string(mb); }

base::Result<OfflinePolicy> OfflinePolicy::FromJSON(const json::Value& v, const coding::Path& at) {
  const json::Object* o = TRY(coding::DecodeObject(v, at));
  std::optional<std::string> mode = TRY(coding::Optional<std::string>(*o, "mode", at));
  std::optional<std::string> space = TRY(coding::Optional<std::string>(*o, "space", at));
  std::optional<bool> limited = TRY(coding::Optional<bool>(*o, "limited", at));
  std::optional<bool> images = TRY(coding::Optional<bool>(*o, "images", at));
  std::optional<bool> video = TRY(coding::Optional<bool>(*o, "video", at));
  std::optional<bool> audio = TRY(coding::Optional<bool>(*o, "audio", at));
  std::optional<int64_t> limitMB = TRY(coding::Optional<int64_t>(*o, "limitMB", at));

  bool all_zero = mode.value_or("").empty() && space.value_or("").empty() && !limited.value_or(false) &&
                  images == false && video == false && audio == false && limitMB.value_or(0) == 0;
  if (all_zero) return defaultPolicy();
  OfflinePolicy p;
  p.mode = mode == "full" ? OfflineMode::full : OfflineMode::default_;
  p.space = space == "2gb" ? OfflineSpace::gb2 : space == "10gb" ? OfflineSpace::gb10 : OfflineSpace::mb500;
  p.limited = limited.value_or(false);
  p.images = images.value_or(true);
  p.video = video.value_or(true);
  p.audio = audio.value_or(true);
  p.limitMB = limitMB.value_or(0) > 0 ? *limitMB : 0;
  return p;
}

json::Value OfflinePolicy::ToJSON() const { return coding::EncodeRecord(*this, kPolicyFields); }

base::Result<OfflineState> OfflineState::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<OfflineState>(v, at, kStateFields);
}
json::Value OfflineState::ToJSON() const { return coding::EncodeRecord(*this, kStateFields); }

}  // namespace fernwick::app::model
