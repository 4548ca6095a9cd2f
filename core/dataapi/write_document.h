// Writing data back into a page's bytes by the page's rules.
//
// The write parses the page, checks the data against the rules (unknown
// keys, rules that match nothing, shapes), applies it to the tree with the
// Writer under the content-only policy, and then copies only the rendered
// markup of the changed elements into the page's bytes at their source
// spans, so every other byte stays as it was. When a changed element has no
// span, or the spliced bytes do not parse back to the same tree, the whole
// page is rendered instead (Spliced false). A write after which the page's
// code identity (code_identity.h) would differ is refused. Nothing is
// written on any failure: the caller keeps the page as it was.
#pragma once

#include <string>
#include <string_view>

#include "core/dataapi/value.h"
#include "core/dataapi/write_errors.h"
#include "lib/base/error.h"

namespace fernwick::dataapi {

// The reason of a write refused because it would change what the page runs.
inline constexpr std::string_view kCodeChangeReason = "the write would change the page's code";

// What a write produced.
struct WriteResult {
  std::string HTML;      // the new page bytes (the given ones when nothing changed)
  bool Changed = false;  // HTML differs from the given bytes
  bool Spliced = false;  // only changed elements' spans were replaced
  bool Stale = false;    // the rules read values the page computes itself
};

// Writes data by the page's rules tag for token ("" means "api"); details,
// when given, receives the lists behind a rejected, refused or mismatched write.
base::Result<WriteResult> WriteDocument(std::string_view page, const Value& data, std::string_view token = "",
                                        WriteDetails* details = nullptr);
// Writes data by the given rules (a list, an Object or a text; version "1").
base::Result<WriteResult> WriteDocumentWithRules(std::string_view page, const Value& data, const Value& rules,
                                                 WriteDetails* details = nullptr);

}  // namespace fernwick::dataapi
