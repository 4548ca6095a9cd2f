// Parsing a page for a write of single values (a field write).
//
// A write whose rules name only single values (an object of selector rules,
// each reading the text or an attribute of its first match) changes and
// reads only the first match of each selector, the elements around those
// matches and the nodes before them. When the page is plain
// (html/simple_tree.h) as far as the rules tag and the first match of every
// rule are closed by their end tags, the tree is built only until then.
// The rest of the page is left unread when nothing in it can change a node
// made so far (no formatting element open there, no later html, body or
// frameset tag); otherwise it is read and judged, and a page that is not
// plain gets the whole tree as before. The selectors must look only at an
// element, its ancestors and the siblings before them (no pseudo-classes),
// so each first match in the partial tree is the first match in the whole
// tree.
//
// Once the rules are known, the elements before and around the first
// matches are made from their tags alone (no text, no comments), each first
// match is made whole, and a closed element that holds no first match is
// dropped when every selector looks only at an element and its ancestors:
// the work and memory of a write no longer grow with the markup before its
// fields beyond one read of the tags. Such elements the build then passes
// over unmade where the tags alone tell it may (no start tag the selectors
// may match, nothing the builder would repair: simple_tree.h), so the read
// of the tags is all a field far down a page costs.
//
// The tree is partial() when it stopped early or left nodes out: it answers
// the same rules as the whole tree would, and nothing else may be read from
// it.
#pragma once

#include <functional>
#include <string_view>

#include "core/data/rules/document.h"
#include "core/data/values/value.h"
#include "lib/base/error.h"

namespace fernwick::dataapi {

// True when every rule reads a single value of its first match (see the
// file comment): rules a partial tree answers.
bool FieldRules(const Value& rules);

// Parses page for a write by the page's rules tag for token (as ParseBytes
// otherwise). input_plain, when given, answers at once whether the caller
// found already that the page (without a byte-order mark) holds plain
// characters only (html::PlainInput); false while it does not know.
// unmatched_before, when given, is told from time to time while the page is
// parsed that no selector of the rules matches anything before an offset
// of page (so a write by them changes no byte there).
base::Result<Document> ParseForFieldsByTag(std::string_view page, std::string_view token,
                                           std::function<bool()> input_plain = {},
                                           std::function<void(size_t)> unmatched_before = {});
// Parses page for a write by the given rules (as ParseBytes otherwise).
base::Result<Document> ParseForFields(std::string_view page, const Value& rules);

}  // namespace fernwick::dataapi
