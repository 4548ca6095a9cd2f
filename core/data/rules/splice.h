// Source spans of a parsed page and the byte splice of a write, and the
// write's code judged as a set.
//
// A SpliceMap is made over a parsed page and the bytes it was parsed from
// before a write changes anything. The writer calls Touch with a node just
// before it changes that node's own markup (its text, its attributes or its
// children). The map then takes the region of the change: the nearest
// element at or above the node that the write did not make and whose start
// tag stands in the source. While the region is still as parsed, the map
// gives it its span (from its start tag to the end of its end tag; without
// an end tag, up to where the tag that closes it begins, or the end of the
// page), judges whether those bytes hold exactly the region (see Judge in
// splice.cc) and keeps the code that the region holds. A region inside a
// region that was taken earlier is not taken again.
//
// After the write, Edits gives, for every outermost region still in the
// page, its span and its markup as rendered now; each rendering is checked
// for what the parser would not read back (text where it keeps none, a
// leading line feed it eats, a NUL it drops), never by parsing the page. NewCode gives the code that the written tree holds in its regions
// and that the page did not hold anywhere before the write: a clone of a
// row's code, or code that moved, is not new code.
//
// How this differs from a splice checked by a second parse: spans come from the parser's tag positions
// instead of a pairing with a second tokenization; the whole page is not
// parsed again after a splice; instead every region is judged before it
// changes and its new content is checked on its own. A region is not spliced
// (the page is rendered whole) when its bytes hold anything it does not
// (fostered table text, tags the parser dropped or merged, elements the
// parser made, formatting elements left open) or when a formatting element
// left open before it could reach into its new content.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/trust/code_identity/scope.h"
#include "core/data/rules/document.h"
#include "core/data/rules/node_table.h"
#include "core/data/rules/upward_memo.h"
#include "lib/html/dom.h"

namespace fernwick::dataapi {

// One replacement of page bytes: [start, end) of the bytes before the write
// becomes text.
struct SpliceEdit {
  size_t start = 0;
  size_t end = 0;
  std::string text;
};

// The stretches of after, the page that edits (in byte order, over the bytes
// of another) made, where a text of up to reach + 1 bytes that the other
// did not hold can stand: each edit's new text with reach bytes on either
// side. Nullopt when the edits do not fit after.
std::optional<std::vector<std::string_view>> AroundEdits(std::string_view after, const std::vector<SpliceEdit>& edits,
                                                         size_t reach);

class SpliceMap {
 public:
  // REQUIRES: doc was parsed from body and is not changed yet; scope was
  // made from doc's tree.
  SpliceMap(const Document& doc, std::string_view body, const codeset::Scope& scope);
  SpliceMap(const SpliceMap&) = delete;
  SpliceMap& operator=(const SpliceMap&) = delete;

  // Takes the region of a change of node's own markup; call before the
  // change. cloned: the nodes the write made. code: whether the write may
  // bring code by now; a region first taken while it may not keeps no code
  // (see Deferred).
  void Touch(const html::Node* node, const NodeSet& cloned, bool code = true);
  // Told before node (and its subtree) leaves its place: taken out of the
  // tree or moved to another parent.
  void Leaving(const html::Node* node) { taken_above_.Forget(node); }
  // Told when the write changed the tree without saying where (a codec's
  // rewrite): nothing learnt of the tree before is trusted.
  void TreeRewritten();
  // True when a region (or the whole page) was taken without its code: a
  // write that went on to bring code must start again with code taken
  // everywhere (set_keep_code).
  bool Deferred() const { return deferred_; }
  // Takes every region's code, whatever Touch is told.
  void set_keep_code() { keep_code_ = true; }

  // The edits that put every changed region's markup into the bytes, in
  // byte order; none when the splice cannot be trusted (the caller renders
  // the whole page). changed: the nodes whose markup the write changed.
  std::optional<std::vector<SpliceEdit>> Edits(const NodeSet& changed) const;
  // The code in the written regions that the page did not hold before the
  // write (second-form parts and unpinned script sources, as scope judges
  // them), in document order, at most one part per element.
  std::vector<codeset::CodePart> NewCode() const;
  // Why the last call of Edits gave none ("" when it gave edits).
  const std::string& why() const { return why_; }

 private:
  struct Region {
    const html::Node* el = nullptr;
    size_t start = 0;
    size_t end = 0;
    size_t starts = 0;        // elements with a start tag in the region as parsed
    std::string fault;        // why the bytes do not hold exactly the region ("" when they do)
    std::vector<std::string> code;  // the code parts the region held as parsed
  };

  void Prepare(const html::Node* el, bool code);
  // Forgets what taken_above_ learnt below a region just taken (its inner
  // regions' subtrees left out: they were taken already).
  void ForgetBelow(const html::Node* el);
  void Judge(Region* g) const;
  size_t BoundaryAfter(const html::Node* el) const;
  std::vector<const html::Node*> FinalRegions() const;
  std::string Hazard(const std::vector<const Region*>& regions) const;
  void SnapshotCode(const html::Node* root, std::vector<std::string>* out) const;

  const Document& doc_;
  std::string_view body_;
  const codeset::Scope& scope_;
  NodeMap<size_t> index_;  // region element -> regions_ entry
  std::vector<Region> regions_;
  // The nearest region at or above nodes the writer touched. The nodes not
  // in a region are as parsed (a change of a node's markup or place makes a
  // region at or above it first), so what was learnt of them holds.
  UpwardMemo taken_above_;
  // What comes down the tree to the regions' parents, for their code.
  mutable codeset::AboveMemo flags_above_;
  bool whole_ = false;                     // a change had no region: the whole page
  std::vector<std::string> whole_code_;    // the page's code when whole_ was set
  mutable std::string why_;
  bool deferred_ = false;
  bool keep_code_ = false;
};

}  // namespace fernwick::dataapi
