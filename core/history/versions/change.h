// Change descriptions: what a version changed against the one before.
//
// Describe compares two page texts by a light scan of their markup (no HTML
// parser): white-space-only changes, changed visible text and the label
// (h1-h4, caption, legend, summary) nearest before it, table rows, list
// items and images added or removed, checkboxes ticked or cleared, and form
// values changed. Texts over 1 MiB are not described. The JSON form keeps
// the field order below and leaves out every false, zero or empty field.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::versions {

// Largest text that Describe compares.
inline constexpr size_t kMaxDescribeBytes = 1048576;

// What one version changed against the one before it.
struct Change {
  bool first = false;      // "first": there was no previous version
  bool same = false;       // "same": equal apart from white space
  bool text = false;       // "text": visible text changed
  bool other = false;      // "other": a change none of the other fields shows
  int64_t rows = 0;        // "rows": tr start tags, new minus old
  int64_t items = 0;       // "items": li start tags, new minus old
  int64_t images = 0;      // "images": img start tags, new minus old
  int64_t checked = 0;     // "checked": checkboxes ticked
  int64_t unchecked = 0;   // "unchecked": checkboxes cleared
  int64_t fields = 0;      // "fields": form values changed
  std::string where;       // "where": label nearest before the first changed text
  bool operator==(const Change&) const = default;
};

// The JSON object of a change (zero fields left out).
json::Value ChangeToJSON(const Change& c);
// A change from its JSON object; unknown members are ignored.
Change ChangeFromJSON(const json::Value& v);

// Describes the change from old_text (when has_old) to new_text; false when
// a text is over 1 MiB.
bool Describe(std::string_view old_text, bool has_old, std::string_view new_text, Change* out);

// One visible text run and the label in force when it began.
struct TextRun {
  std::string text;
  std::string where;
  bool operator==(const TextRun&) const = default;
};

// What one scan of a page text yields.
struct PageScan {
  int64_t rows = 0;
  int64_t items = 0;
  int64_t images = 0;
  std::vector<bool> checks;          // per checkbox: carries `checked`
  std::vector<std::string> values;   // per value-bearing form field
  std::vector<TextRun> runs;
};

// Scans a page text (exposed for tests).
PageScan ScanPage(std::string_view text);

// What a description needs of one text, worked out once: kept with the
// text's hash, it also serves the next description, whose old text it is.
struct TextFacts {
  std::string collapsed;  // Collapse(text)
  PageScan scan;          // ScanPage(text)
};
TextFacts FactsOf(std::string_view text);
// Describe for texts of at most 1 MiB, from their facts (old: null when
// there was no previous text).
void DescribeFacts(const TextFacts* old, const TextFacts& now, Change* out);
// The text with white space dropped at both ends and inner runs as one space.
std::string Collapse(std::string_view text);
// The text with known character references decoded, then collapsed.
std::string Squash(std::string_view text);

}  // namespace fernwick::versions
