// The preview of a data-loss event: what the person had beside what the
// page holds now.
//
// One row per plain field whose shown value differs, then one row per lost
// or changed sheet row (destroyed rows first, at most 50, then a "more rows"
// line). Values are shown as a page's script would show them: texts trimmed,
// objects as their JSON, lists of objects as an item count, everything cut to
// 80 UTF-16 units.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/data/values/value.h"

namespace fernwick::dataguard {

// At most this many sheet rows are shown before the "more rows" line.
inline constexpr size_t kMaxSheetPreviewRows = 50;
// Shown values are cut to this many UTF-16 units.
inline constexpr size_t kPreviewUnits = 80;
inline constexpr std::string_view kEmptyShown = "— empty —";
inline constexpr std::string_view kRemovedShown = "— removed —";

// One line of a data-loss preview; JSON keys "key", "now", "yours".
struct PreviewRow {
  std::string Key;
  std::string Now;
  std::string Yours;
  bool operator==(const PreviewRow&) const = default;
};

// A value as the preview shows it.
std::string FormatValue(const dataapi::Value& v);
// "null" for absent, a text itself, anything else its script JSON.
std::string JsStringOf(const dataapi::Value& v);
// text cut to 79 UTF-16 units and "…" when longer than 80.
std::string TruncatePreview(std::string_view text);
// The keys of a then those of b, each once.
std::vector<std::string> PreviewKeys(const dataapi::Value& a, const dataapi::Value& b);
// The preview rows of two plain data values.
std::vector<PreviewRow> BuildPreview(const dataapi::Value& yours, const dataapi::Value& now);
// The preview rows of an event: the recoverable island against the current.
std::vector<PreviewRow> IslandPreview(const dataapi::Value& recoverable, const dataapi::Value& current);

// The island's "api" data without the fields it declares as codec fields.
dataapi::Value OrdinaryData(const dataapi::Value& island);
// How many items of the current data's lists have no equal item in the
// recoverable data's lists (the additions a restore would drop).
int64_t DroppedItems(const dataapi::Value& recoverable, const dataapi::Value& current);

}  // namespace fernwick::dataguard
