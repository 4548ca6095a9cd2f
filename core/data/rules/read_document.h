// Reading the data of a whole page, with its grids cut out first.
//
// ReadDocument drops a byte-order mark, cuts every canonical grid out of the
// page (each leaves a marked hole) and parses the small remainder. When the
// page's rules read those grids only through top-level sheet codec rules
// "[items=sheets]@codec(sheet)" in the standard layout (container > section
// with `item` > table grid), each grid is read from its own source bytes by
// the strict scanner; ordinary rules, when there are any, are read from a
// second parse of the whole page. Otherwise the whole page is parsed once
// and grids are read from the tree. Fast says the grids were all read from
// source (or that the page has none). ReadGuardDocument is the same read in
// the data-loss guard's form: sheets in their digest view, a codec key whose
// read fails left out, and the codec keys recorded by name.
#pragma once

#include <cstdint>
#include <initializer_list>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/data/rules/codec.h"
#include "core/data/rules/document.h"
#include "core/data/values/value.h"
#include "lib/base/error.h"
#include "lib/base/needles.h"
#include "lib/html/dom.h"

namespace fernwick::dataapi {

// What a read of a page's data answers.
struct ReadResult {
  Value Data;           // null when no rules tag was found
  std::string Version;  // the rules tag's version, "" when none
  bool Fast = false;    // every grid of the page was read from its own bytes
  bool Found = false;   // a rules tag for the token was found and read
};

// The bytes that open a grid (a page holding them is read through the cut).
inline constexpr std::string_view kGridOpen = "<table grid";
// The view in which the guard reads sheets.
inline constexpr std::string_view kDigestView = "digest";

// The inputs of ReadDocument besides the page bytes.
struct ReadOptions {
  std::string token;                // "" means "api"
  Value query;                      // sheet query parameters, may be null
  std::string view;                 // "digest" asks for row digests
  const Codecs* codecs = nullptr;   // nullptr: the default registry
  Object* codec_keys = nullptr;     // when set: guard mode, receives codec keys
};

// The page's data by its rules tag (see the file comment).
base::Result<ReadResult> ReadDocument(std::string_view page, const ReadOptions& options = {});
// As ReadDocument, reading from parsed, the tree of page the caller already
// has (a write's written tree); page is parsed again only when it holds grids
// (their sheets are read from the bytes).
base::Result<ReadResult> ReadDocument(std::string_view page, const ReadOptions& options, Document& parsed);

// What one pass over a page's bytes tells before any parse: whether it holds
// a grid, and whether any element can carry a rules name (attribute names
// match in any case). The pass looks for kGridOpen exactly and for
// kRulesNameTail in any case; a pass of the caller's that looks for the
// same may stand in for it.
// The rules name is looked for without the "dat" every data attribute
// starts with: a page full of data attributes would otherwise be compared
// in full at each of them. What else it lets through only costs a parse.
inline constexpr std::string_view kRulesNameTail = std::string_view("data-rules-name").substr(3);
struct PageLook {
  bool grids = false;
  bool rules_name = false;
};
PageLook LookThrough(std::string_view page);
// What LookThrough looks for and also the exact texts also (at most 62,
// none empty), for a caller to build once (a static).
base::NeedleSet LookNeedles(std::initializer_list<std::string_view> also);
// The same pass looking for the texts of needles (LookNeedles) too: bit i
// of *found_also is set when the i-th text of also is in page.
PageLook LookThrough(std::string_view page, const base::NeedleSet& needles, uint64_t* found_also);

// False when no element of page can carry a rules name, so that no rules
// tag can be found in it.
bool MayHoldRulesTag(std::string_view page);

// The guard's read: token "api", view "digest", default codecs.
struct GuardRead {
  ReadResult result;
  Object codec_keys;  // top-level key -> codec name
};
base::Result<GuardRead> ReadGuardDocument(std::string_view page);
// As ReadGuardDocument, reading from parsed, the tree of page (see the
// ReadDocument that takes one).
base::Result<GuardRead> ReadGuardDocument(std::string_view page, Document& parsed);
// As ReadGuardDocument(page), given look, the page's LookThrough.
base::Result<GuardRead> ReadGuardDocument(std::string_view page, const PageLook& look);

// The container elements of the codec's top-level rules, in key order.
std::vector<html::Node*> CodecContainers(Document& doc, const Value& rules, std::string_view codec);
// True when the tables carrying data-hole are exactly the holes 0..holes-1 of
// the marker, in order, each inside a container of the codec.
bool HolesHold(Document& doc, const Value& rules, std::string_view codec, std::string_view marker, size_t holes);

}  // namespace fernwick::dataapi
