#include "core/history/admission/floor.h"

#include <re2/re2.h>

#include <algorithm>

#include "core/history/admission/patterns.h"

namespace fernwick::pageadmission {
namespace {

const RE2& FloorTagPattern() {
  static const RE2 re(R"((?i)<meta\b[^>]*\bname\s*=\s*["']?wisp-blockeditor-format["']?[^>]*>)", PatternOptions());
  return re;
}

const RE2& ContentPattern() {
  static const RE2 re(R"((?i)\bcontent\s*=\s*["']?(\d+))", PatternOptions());
  return re;
}

const RE2& HeadEndPattern() {
  static const RE2 re(R"((?i)</head\s*>)", PatternOptions());
  return re;
}

const RE2& BodyPattern() {
  static const RE2 re(R"((?i)<body\b)", PatternOptions());
  return re;
}

const RE2& CapabilityPattern() {
  static const RE2 re(R"(^\s*\d+\s*$)", PatternOptions());
  return re;
}

// Where the first match of re starts in text, or npos.
size_t FirstMatch(const RE2& re, std::string_view text, std::string_view* match) {
  re2::StringPiece m;
  if (!re.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED, &m, 1)) {
    return std::string_view::npos;
  }
  if (match) *match = std::string_view(m.data(), m.size());
  return static_cast<size_t>(m.data() - text.data());
}

int64_t Positive(std::optional<int64_t> n) { return n && *n >= 1 ? *n : 0; }

// The floor stated inside one floor tag's text.
int64_t TagFloor(std::string_view tag) {
  re2::StringPiece digits;
  if (!RE2::PartialMatch(re2::StringPiece(tag.data(), tag.size()), ContentPattern(), &digits)) return 0;
  return Positive(ParseDecimal(std::string_view(digits.data(), digits.size())));
}

std::string FloorTag(int64_t floor) {
  return "<meta name=\"wisp-blockeditor-format\" content=\"" + std::to_string(floor) + "\">";
}

}  // namespace

int64_t PageFormatFloor(std::string_view page) {
  std::string_view tag;
  if (FirstMatch(FloorTagPattern(), page, &tag) == std::string_view::npos) return 0;
  return TagFloor(tag);
}

int64_t FormatCapability(std::string_view header_value) {
  if (!RE2::FullMatch(re2::StringPiece(header_value.data(), header_value.size()), CapabilityPattern())) return 0;
  size_t b = 0, e = header_value.size();
  while (b < e && IsAsciiSpace(header_value[b])) ++b;
  while (e > b && IsAsciiSpace(header_value[e - 1])) --e;
  return Positive(ParseDecimal(header_value.substr(b, e - b)));
}

std::string WithPageFormatFloor(std::string_view page, int64_t floor) {
  if (floor <= 0) return std::string(page);
  const std::string tag = FloorTag(floor);
  std::string out;
  std::string_view old;
  if (size_t at = FirstMatch(FloorTagPattern(), page, &old); at != std::string_view::npos) {
    if (TagFloor(old) == floor) return std::string(page);
    out.reserve(page.size() + tag.size());
    out.append(page.substr(0, at)).append(tag).append(page.substr(at + old.size()));
    return out;
  }
  size_t at = FirstMatch(HeadEndPattern(), page, nullptr);
  if (at == std::string_view::npos) at = FirstMatch(BodyPattern(), page, nullptr);
  if (at == std::string_view::npos) at = 0;
  out.reserve(page.size() + tag.size());
  out.append(page.substr(0, at)).append(tag).append(page.substr(at));
  return out;
}

std::expected<std::string, FormatRefusal> CheckPageFormat(std::string_view stored, std::string_view incoming,
                                                          int64_t editor_format) {
  const int64_t floor = std::max(PageFormatFloor(stored), PageFormatFloor(incoming));
  if (std::max<int64_t>(editor_format, 0) >= floor) return WithPageFormatFloor(incoming, floor);
  return std::unexpected(FormatRefusal{floor});
}

}  // namespace fernwick::pageadmission
