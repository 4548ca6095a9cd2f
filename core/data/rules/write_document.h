// Writing data back into a page's bytes by the page's rules.
//
// The write parses the page once, checks the data against the rules
// (unknown keys, rules that match nothing, shapes), applies it to the tree
// with the Writer under the content-only policy, and then copies only the
// rendered markup of the changed elements into the page's bytes at their
// source spans, so every other byte stays as it was (splice.h: an element
// without an end tag ends where the tag that closes it begins). When a
// change has no such element, or a changed element's bytes or new markup
// cannot be trusted, the whole page is rendered instead (Spliced false). The
// written page is never parsed again. A field write (rules of single values
// only) builds the tree of a plain page only as far as its elements
// (field_parse.h); should it bring code, which is judged against the whole
// page, the page is parsed whole. A write that would bring code the page
// did not hold before (code judged as a set: a clone of a row's handler is
// not new code) is refused, naming the element. Nothing is written on any
// failure: the caller keeps the page as it was.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/data/rules/document.h"
#include "core/data/rules/splice.h"
#include "core/data/values/value.h"
#include "core/data/values/write_errors.h"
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
  // The replaced ranges of the given bytes, in byte order: HTML is the given
  // bytes with each range replaced by its text (one range over the whole page
  // when it was rendered whole or took the stale mark); empty when unchanged.
  std::vector<SpliceEdit> Edits;
  // Notes for the caller's log: a list too long to match its rows by value
  // was matched by position.
  std::vector<std::string> Notes;
  // The page's tree as the write left it: the write's one parse, changed by
  // it, so the written data reads back without parsing HTML again. For a
  // field write (rules of single values only, field_parse.h) it may be
  // partial: it then answers the write's rules and nothing else.
  std::shared_ptr<Document> Tree;
  // With WriteOptions::keep_tree_later, the name under which the caller
  // keeps Tree for the next write (KeepWrittenTree) once it holds HTML
  // shared; empty when the tree is not to be kept.
  std::string KeepAs;
};

// How a write parses the page and makes its answer.
struct WriteOptions {
  // Build the whole tree even for a field write (for comparisons in tests).
  bool whole_tree = false;
  // The string whose bytes are the page, which the caller gives up: a write
  // that replaces one range makes its HTML from it in place (no copy of the
  // page when the string has room). Left as it was when the write fails.
  std::string* reuse = nullptr;
  // Called with the parsed page once the data has passed its checks and
  // before the write changes the tree (again should the write start over
  // on the whole tree), to read the page as it was without parsing it
  // again. It must not change the tree.
  std::function<void(Document&)> before_change;
  // Gives codeset::Scope::MayWiden of the page (without a byte-order mark)
  // when the caller looks for it beside the parse; unset, the write looks
  // itself (unless its tree knows).
  std::function<bool()> may_widen;
  // True once the caller, looking beside the parse, found that the page
  // (without a byte-order mark) holds plain characters only
  // (html::PlainInput); asked without waiting, false while it does not
  // know. The parse then checks none of the characters it reads.
  std::function<bool()> plain_input;
  // The page's name for the kept tree of its last field write
  // (tree_memo.h): a write of the bytes that write left starts from that
  // tree instead of parsing the page, and a field write leaves its own tree
  // for the next. Empty: nothing is kept. The caller writes one page under
  // one name at a time.
  std::string memo_key;
  // The write does not keep its tree itself (it still forgets what
  // memo_key had): the caller keeps it once it holds the written bytes
  // shared, without another copy of them (see WriteResult::KeepAs).
  bool keep_tree_later = false;
  // Gives a buffer made ahead for the new page (empty, its memory already
  // in use), once the splice knows how much it needs: the new page is built
  // in it when it has room. Called at most once.
  std::function<std::string()> buffer_ahead;
  // Told from time to time while a field write parses the page that no
  // byte before an offset of the page changes (nothing there is what the
  // write writes), so the caller can act on them before the write ends.
  std::function<void(size_t)> unchanged_before;
};

// Writes data by the page's rules tag for token ("" means "api"); details,
// when given, receives the lists behind a rejected, refused or mismatched write.
base::Result<WriteResult> WriteDocument(std::string_view page, const Value& data, std::string_view token = "",
                                        WriteDetails* details = nullptr, WriteOptions options = {});
// Keeps tree, a write's tree (WriteResult::Tree), for the next write of
// page under keep_as (WriteResult::KeepAs); page must be the write's HTML.
void KeepWrittenTree(const std::string& keep_as, std::shared_ptr<const std::string> page,
                     std::shared_ptr<Document> tree);
// Carries what doc's looks found in its bytes (before bytes long, without a
// byte-order mark; Document::GridsIn, MayWidenIn) over the edits (in byte
// order, over those bytes) that made after, where they can be: a page that
// held no grid, or nothing that may widen its code, holds one only across
// an edit. Forgotten otherwise.
void CarryLooksOver(Document& doc, size_t before, std::string_view after, const std::vector<SpliceEdit>& edits);
// Writes data by the given rules (a list, an Object or a text; version "1").
base::Result<WriteResult> WriteDocumentWithRules(std::string_view page, const Value& data, const Value& rules,
                                                 WriteDetails* details = nullptr, WriteOptions options = {});

}  // namespace fernwick::dataapi
