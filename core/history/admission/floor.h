// The page-format floor of block-editor pages and the editor's capability.
//
// A page states the lowest editor format that may still write it in its
// first floor tag, <meta name="wisp-blockeditor-format" content="N">; the
// writing editor states its own format in the X-Wisp-Blockeditor-Format
// header. A floor or format below 1, malformed or beyond the signed 64-bit
// range reads as 0 (none). An admitted page carries the larger of the stored
// and the incoming floor, so a page's floor never drops.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace fernwick::pageadmission {

// The name of the floor tag; a page that does not mention it (in any ASCII
// letter case) states no floor.
inline constexpr std::string_view kFloorTagName = "wisp-blockeditor-format";
// The request header in which an editor states its format.
inline constexpr std::string_view kFormatHeader = "X-Wisp-Blockeditor-Format";
// The one text of a FormatRefusal.
inline constexpr std::string_view kFormatRefusalText =
    "This document uses a newer page format; update the editor to keep writing";

// A write refused because the editor's format is below the page's floor.
struct FormatRefusal {
  int64_t minimum = 0;  // the floor the editor failed to reach
  // The sentence for people (the same whatever minimum holds).
  std::string Message() const { return std::string(kFormatRefusalText); }
};

// The floor stated by the page's first floor tag, 0 when none.
int64_t PageFormatFloor(std::string_view page);
// The editor's format from the header value ("" when absent), 0 when absent
// or not a plain positive decimal.
int64_t FormatCapability(std::string_view header_value);
// The page with its first floor tag stating floor (inserted before </head>,
// else before <body, else at the start); unchanged for floor <= 0 or when the
// tag already states it.
std::string WithPageFormatFloor(std::string_view page, int64_t floor);
// The incoming page with the floor of both pages set, or a FormatRefusal when
// the editor's format is below that floor.
std::expected<std::string, FormatRefusal> CheckPageFormat(std::string_view stored, std::string_view incoming,
                                                          int64_t editor_format);

}  // namespace fernwick::pageadmission
