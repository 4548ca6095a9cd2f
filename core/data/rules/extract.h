// Reading a page's data by its rules.
//
// The rules are walked from the page's document node: an Object of rules
// gives an Object with the same keys (in script key order; "__proto__" is
// read but left out), a list rule [selector, item rule] gives one item per
// visible match read from that match, and a text rule reads one leaf:
//   "sel"          trimmed text of the first match, null when none
//   "."            trimmed text of the context
//   "sel@name"     property or attribute of the first match ("@name": of
//                  the context); see dom_props.h
//   "sel[]"        list of the trimmed texts of every match
//   "sel[*]..."    on reading the same as without "[*]"
//   "sel@codec(n)" the codec n reads the first match (version "2" only)
// Anything else reads null. Rules nested deeper than 20 fail with
// MaxRuleDepthExceeded; the first error of any rule ends the read.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/data/rules/codec.h"
#include "core/data/rules/document.h"
#include "core/data/values/value.h"
#include "lib/base/error.h"

namespace fernwick::dataapi {

// What one read may build at most. Every value counts (objects, lists and
// their items, texts, nulls), and so does every byte of text read from the
// page; past either bound the read fails with ReadTooLarge. The bounds keep
// rules whose matches nest inside each other (a list of every div, each
// listing every div below it) from building the square of the page.
inline constexpr size_t kMaxReadValues = 2'000'000;
inline constexpr size_t kMaxReadTextBytes = size_t{128} << 20;
struct ReadLimits {
  size_t values = kMaxReadValues;
  size_t text_bytes = kMaxReadTextBytes;
};

struct ExtractOptions {
  std::string version;             // "1" or "2"; empty counts as "1"
  const Codecs* codecs = nullptr;  // may be null: no codecs
  Value query;                     // handed to codecs
  std::string view;                // handed to codecs
  RegionFunc region;               // handed to codecs
  ReadLimits limits;               // for each read (each At of an ItemReader)
  // When set, receives the number of nodes the read's element searches
  // looked at (the measure of its work).
  size_t* visited = nullptr;
};

// The data the rules read from the document (empty options).
base::Result<Value> Extract(Document& doc, const Value& rules);
// The data the rule reads at the context node (no codec rule check; depth 0).
base::Result<Value> ExtractAt(Document& doc, html::Node* context, const Value& rule, const ExtractOptions& options);
// The data the rules read from the document.
base::Result<Value> ExtractWith(Document& doc, const Value& rules, const ExtractOptions& options);

// What reading a rule looks at, for a reader that must know which changes
// of a page can change what the rule reads.
struct RuleReach {
  std::vector<std::string> selectors;  // every selector text it matches through
  bool lists = false;    // some part is a list rule
  bool codecs = false;   // some part is a codec rule
  bool context = false;  // some part reads its context itself ("." or "@name")
  bool errors = false;   // some part fails when read (bad selector, unknown codec, nested too deep)
};
// The reach of rule read at depth (the rules object is at depth 0).
RuleReach ReachOf(const Value& rule, int depth, const ExtractOptions& options);

class Extractor;

// ExtractAt for many contexts of one document (the rows of a list): each
// selector is compiled once for all of them.
class ItemReader {
 public:
  // options must outlive the reader.
  ItemReader(Document& doc, const ExtractOptions& options);
  ~ItemReader();
  ItemReader(const ItemReader&) = delete;
  ItemReader& operator=(const ItemReader&) = delete;
  // As ExtractAt(doc, context, rule, options). context_visible: the caller
  // knows no element at or above context hides it (a match of a search on
  // the tree as it is), so the read never looks above it.
  base::Result<Value> At(html::Node* context, const Value& rule, bool context_visible = false);

 private:
  std::unique_ptr<Extractor> ex_;
};

}  // namespace fernwick::dataapi
