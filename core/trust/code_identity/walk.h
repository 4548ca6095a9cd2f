// The walks of a parsed page that make up its code identity.
//
// Two light walks find what the whole page decides for each element (Facts:
// whether Quarl is in use or mounted, which attribute names its code reaches
// through `.exec`); then one walk gives the parts of both forms. The walks
// never recurse and copy an element's attributes only when it carries code.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/trust/code_identity/elements.h"
#include "core/trust/code_identity/set.h"
#include "lib/html/dom.h"

namespace fernwick::codeset {

// The Quarl flags that come down the tree.
struct Flags {
  bool quarl = false;
  bool grid = false;
  bool ignored = false;
};

struct Facts {
  bool quarl_in_use = false;
  bool quarl_mount = false;
  std::vector<std::string> exec_names;  // lower-case, in order of discovery
  std::unordered_set<std::string_view> exec_set;  // views of exec_names

  Facts() = default;
  Facts(const Facts&) = delete;
  Facts& operator=(const Facts&) = delete;
  bool Reached(std::string_view name) const { return !exec_set.empty() && exec_set.contains(name); }
  // The flags at the document node.
  Flags Root() const { return Flags{quarl_mount, false, false}; }
};

// Fills facts from the page below root.
void FindFacts(const html::Node* root, Facts& facts);

// The flags of an element (name lower-cased) given the flags above it.
Flags Apply(const html::Node* el, std::string_view name, Flags above, const Facts& facts);

// Receives the second-form parts of a walk.
class PartSink {
 public:
  virtual ~PartSink() = default;
  // One part: its framing, and its fields when Readable().
  virtual void Part(const html::Node* el, std::string_view encoded, Fields* fields) = 0;
  // One unpinned source of a script at or below el.
  virtual void Unpinned(const html::Node* el, std::string source) = 0;
  virtual bool Readable() const { return false; }
};

// Walks node and its subtree (node an element or the document) with the
// flags above it, giving second-form parts to sink; first, when given (and
// node is the document), receives the first form. skip leaves a subtree out.
void Walk(const html::Node* node, Flags above, const Facts& facts, PartSink& sink, Set* first,
          const std::function<bool(const html::Node*)>& skip = {});

// The whole page at once: finds its facts on the way and gives the parts of
// both forms (first: the first form, when given). source, when given, is the
// bytes root was parsed from: a page whose bytes cannot spell "quarl" (see
// MaySpellQuarl) is walked with its Quarl facts known. root's tree is as
// the parser built it (no edits since).
void WalkPage(const html::Node* root, std::string_view source, Facts& facts, PartSink& sink, Set* first);

// The code identity of a parsed page (Of without the parse); source as for
// WalkPage. The tree may be lean (html::ParseLean): only elements,
// attributes and script texts are read.
Set OfTree(const html::Node* root, std::string_view source = {});

// False when no attribute name or script text parsed from source can spell
// the Quarl root ("quarl", in any case), nor so "Quarl.mount": the page then
// uses no Quarl at all.
bool MaySpellQuarl(std::string_view source);

// The up-tree step of the walks: a node's parent, or the template that holds
// a template's contents.
const html::Node* Up(const html::Node* n);

}  // namespace fernwick::codeset
