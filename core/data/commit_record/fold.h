// Folding a commit record into bytes the core writes by itself.
//
// When the core writes an ordered page outside the live room's order (a data
// write, a version restore) or finds it overwritten from outside, the new
// bytes get a fresh record whose parent is the current commit, so the room
// sees one further commit instead of an unexplained change. The record body
// is one line of JSON with members in this order:
//   {"v":2,"doc":D,"gen":"E.NNNNNNNN","epoch":E,"commit":"cNNNNNNNNNNN",
//    "parent":P,"through":0,"room":null,"mode":"file"[,"restored":R],
//    "lineage":[],"cut":[G,T,{}],"floor":F,"seen":{...}}
// with every "<" written as \u003c so the body can never close its script.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/data/commit_record/ids.h"
#include "core/data/commit_record/record.h"
#include "lib/base/error.h"

namespace fernwick::commitrecord {

// The start tag of a record the core inserts into a page.
inline constexpr std::string_view kRecordStartTag = "<script type=\"application/json\" sheet-commit=\"\">";
inline constexpr std::string_view kRecordEndTag = "</script>";

// The written bytes carrying a record that follows the ordered bytes' record:
// the written record's body replaced, or, when the written bytes hold none, a
// new record element inserted just before the workbook's closing tag. The
// written bytes unchanged when the ordered bytes hold no readable record or
// the written bytes hold neither a record nor a workbook. Never fails; the
// result form lets callers log a failure the same way as any other write step.
base::Result<std::string> OutsideFold(std::string_view written, std::string_view ordered, IDs& ids);

// The body of the record that follows `ordered`, merging the seen ledgers of
// `written` (the record already in the new bytes, if any) and `ordered`.
// Asks ids for one "nonce" and then one "commits" number.
std::string FoldBody(const std::optional<Record>& written, const Record& ordered, IDs& ids);

// Appends text as a JSON string the way a page script writes it: the five
// short escapes (\b \t \n \f \r), \" and \\, other controls as \u00xx,
// bytes that are not UTF-8 as U+FFFD, everything else as it is.
void AppendQuoted(std::string* out, std::string_view text);

}  // namespace fernwick::commitrecord
