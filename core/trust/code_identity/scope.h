// What a parsed page counts as code beyond the code list's fixed names: its
// Quarl scopes (an attribute such as `show` is code inside one, and a
// script calling Quarl.mount makes the whole page one) and the attributes
// its code reaches through `.exec` (`el.exec.foo()` makes every `foo`
// attribute code). A Scope works both out in one walk of a tree, so that a
// writer can judge every attribute it sets and the code of every subtree it
// changes by the same rules as the second form of the code identity.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/html/dom.h"

namespace fernwick::codeset {

struct Facts;

// One second-form part (or one unpinned script source) and the element that
// carries it; equal texts are the same code.
struct CodePart {
  std::string text;
  const html::Node* element = nullptr;
};

// What comes down the tree to the nodes that calls of Scope::Parts start
// above, remembered between those calls: parts of many subtrees of a deep
// tree then cost one step per node above them, not one per ancestor each.
class AboveMemo {
 public:
  AboveMemo();
  ~AboveMemo();
  AboveMemo(const AboveMemo&) = delete;
  AboveMemo& operator=(const AboveMemo&) = delete;
  // Forgets all it holds.
  void Clear();

 private:
  friend class Scope;
  struct State;
  std::unique_ptr<State> state_;
};

class Scope {
 public:
  // The Scope keeps no pointer into the tree. source, when given, is the
  // bytes root was parsed from: a page whose bytes cannot spell a Quarl
  // scope or an `.exec` reference is then not walked at all.
  explicit Scope(const html::Node* root, std::string_view source = {});
  // As Scope(root, source) for a caller that already asked MayWiden(source).
  Scope(const html::Node* root, bool may_widen);
  // False when source cannot spell a Quarl scope or an `.exec` reference:
  // its code is then the code list's names alone, wherever they stand.
  static bool MayWiden(std::string_view source);
  // The length of the longest text MayWiden looks for: bytes joined to
  // others may widen only through the MayWidenReach() - 1 bytes either side
  // of where they meet.
  static size_t MayWidenReach();
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  // True when el's attributes stand in a Quarl scope.
  bool Quarl(const html::Node* el) const;
  // True when an attribute of that lower-case name on el is code: a name of
  // the code list (in el's Quarl scope) or one that `.exec` reaches.
  bool CodeAttr(const html::Node* el, std::string_view name) const;
  // True when the page's code reaches attributes of that lower-case name
  // through `.exec`.
  bool Reached(std::string_view name) const;

  // Appends the second-form parts and unpinned sources of node's subtree
  // (node an element or the document), in document order; subtrees for
  // which skip answers true are left out (node itself is never skipped).
  void Parts(const html::Node* node, std::vector<CodePart>* out,
             const std::function<bool(const html::Node*)>& skip = {}) const;
  // As Parts, taking what comes down to node from memo where an earlier
  // call left it. REQUIRES: every node above node that an earlier call with
  // memo reached (its attributes and its place) is as it was then.
  void Parts(const html::Node* node, std::vector<CodePart>* out, const std::function<bool(const html::Node*)>& skip,
             AboveMemo* memo) const;

 private:
  std::unique_ptr<Facts> facts_;
};

}  // namespace fernwick::codeset
