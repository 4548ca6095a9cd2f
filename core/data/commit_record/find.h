// Finding the commit record and the workbook in page markup.
//
// Places are found with the HTML tokenizer, so tags inside comments and raw
// text never count. The record is the first start tag (not self-closing)
// named script with an attribute named sheet-commit (after lower-casing; its
// type is not looked at), up to the first end tag after it; when the page
// ends before that end tag there is no record and no later tag is tried.
// Pages that do not mention sheet-commit (in any letter case) are not
// tokenised at all.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace fernwick::commitrecord {

// The attribute that marks a commit record; a page that does not mention it
// (in any ASCII letter case) holds no record.
inline constexpr std::string_view kCommitAttr = "sheet-commit";

// Byte offsets of a record element in its page.
struct Bounds {
  size_t TagStart = 0;   // the "<" of the start tag
  size_t TagEnd = 0;     // just after the end tag
  size_t BodyStart = 0;  // just after the start tag
  size_t BodyEnd = 0;    // the "<" of the end tag
  bool operator==(const Bounds&) const = default;
};

// The bounds of the page's first commit record, or none.
std::optional<Bounds> Find(std::string_view page);

// True when the page contains the text sheet-commit in any ASCII letter case.
bool MentionsAttr(std::string_view page);

// The offset of the "<" of the workbook's closing tag, or none. The workbook
// is the element of the first start tag (not self-closing) with an attribute
// named sheet-workbook; start and end tags of its name nested inside it are
// counted, so it closes at its own end tag. A raw-text element (script,
// style, textarea, title, ...) holds no markup and is never a workbook.
std::optional<size_t> WorkbookEnd(std::string_view page);

}  // namespace fernwick::commitrecord
