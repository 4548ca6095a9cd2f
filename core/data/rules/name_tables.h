// Fixed tables of HTML names that several parts of the rules read, and the
// look-up of a name in such a table.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string_view>

namespace fernwick::dataapi {

// True when name is one of the table's names.
template <size_t N>
constexpr bool IsOneOf(const std::string_view (&table)[N], std::string_view name) {
  return std::find(std::begin(table), std::end(table), name) != std::end(table);
}

// The HTML elements that have no content and no end tag.
inline constexpr std::string_view kVoidNames[] = {"area", "base",  "basefont", "bgsound", "br",    "col",
                                                  "embed", "frame", "hr",      "img",     "input", "keygen",
                                                  "link", "meta",  "param",    "source",  "track", "wbr"};

// The attributes whose presence alone is their value (true).
inline constexpr std::string_view kBooleanAttributes[] = {"autofocus", "autoplay", "async",    "checked",  "controls",
                                                          "defer",     "disabled", "hidden",   "loop",     "multiple",
                                                          "open",      "readonly", "required", "scoped",   "selected"};

}  // namespace fernwick::dataapi
