// Finding the elements a rule's selector names.
//
// Find compiles a selector through the gate, matches it from a context node
// and leaves out what rules must never see: the rules tags themselves
// (`script` elements with data-rules-name), elements carrying or inside a
// `cms-template` element, and elements that are or lie inside a no-data
// region. Template contents are never part of the searched tree.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/data/rules/place_list.h"
#include "core/data/rules/selector_gate.h"
#include "lib/base/error.h"
#include "lib/html/dom.h"

namespace fernwick::dataapi {

// The attribute that marks a region as a template of the page's editor.
inline constexpr std::string_view kCmsTemplateAttr = "cms-template";
// The attribute of a rules tag.
inline constexpr std::string_view kRulesNameAttr = "data-rules-name";

// What Find keeps besides ordinary elements.
struct FindOptions {
  bool keep_rules_tags = false;  // rules tags too
  bool keep_templates = false;   // elements in cms-template regions too
  // The tree stays as it is while the finder lives (a read): a selector
  // searched below many contexts is then answered from one list of its
  // matches in the whole page, so nested contexts cost no more than the page.
  bool fixed_tree = false;
  // The finder's owner tells it of every change that can change what a
  // selector matches (MatchesChanged, TreeChanged): match caches and lists
  // of matches are then kept from search to search between changes.
  bool told_of_changes = false;
};

// The visible matches of selector below context, in document order. A null
// context gives no elements and no error.
base::Result<std::vector<html::Node*>> Find(html::Node* context, std::string_view selector,
                                            FindOptions options = {});

// Find for many rules of one call: each selector text is compiled once, and
// a search for the first match stops there when it can.
class Finder {
 public:
  explicit Finder(FindOptions options = {}) : options_(options) {}
  // As Find.
  base::Result<std::vector<html::Node*>> All(html::Node* context, std::string_view selector);
  // The first of All(), or nullptr.
  base::Result<html::Node*> First(html::Node* context, std::string_view selector);

  // The selector compiled once; the finder keeps it while it lives.
  base::Result<const CompiledSelector*> Compile(std::string_view selector);
  // As All and First for a selector this finder compiled. A caller that
  // knows the context is visible (a match of this finder's options on the
  // unchanged tree, or the document node) says so with context_visible, and
  // the search then never looks above the context: a read of nested matches
  // stays linear in the page however deep they nest.
  base::Result<std::vector<html::Node*>> All(html::Node* context, const CompiledSelector& cs,
                                             bool context_visible = false);
  base::Result<html::Node*> First(html::Node* context, const CompiledSelector& cs, bool context_visible = false);

  // The nodes this finder has looked at so far, below and above contexts:
  // the measure of its work.
  size_t visited() const { return visited_; }

  // Tells the finder that what it learnt of the tree may no longer hold:
  // an attribute that hides elements (cms-template, no-data, editor-ui,
  // wisp) was set or removed, or an element was moved to another parent or
  // taken out of the tree. scope_attribute: the scope attribute of anchored
  // selectors was written on some element.
  void TreeChanged(bool scope_attribute = false);
  // Tells the finder that an attribute was written or an element put
  // somewhere in the tree (a change that can change what selectors match
  // but not which elements are hidden).
  void MatchesChanged();

 private:
  // What the finder knows of one selector's matches (a fixed tree only).
  struct Matches {
    size_t walked = 0;   // nodes its walks have looked at so far
    bool built = false;  // every visible match of the page is in `at`
    PlaceList at;        // by document position
  };
  // Every match of one group's matcher in the page, hidden ones included,
  // shared by the selectors whose groups have that matcher (b:first and
  // b:last list the same elements).
  struct GroupMatches {
    size_t walked = 0;  // nodes the searches of its selectors looked at
    bool built = false;
    PlaceList at;
  };
  // Where each node of the page stands in document order: its own position
  // and the last position of its subtree (kUnplaced: not an element of the
  // numbered page).
  static constexpr uint32_t kUnplaced = UINT32_MAX;
  struct Place {
    uint32_t first = kUnplaced;
    uint32_t last = kUnplaced;
  };
  // The place of an element of the numbered page (or of its root), or
  // nullptr.
  const Place* PlaceOf(const html::Node* n) const {
    if (n->document() != placed_doc_ || n->id() >= places_.size()) return nullptr;
    const Place& p = places_[n->id()];
    return p.first == kUnplaced ? nullptr : &p;
  }
  // The matches of a plain unanchored selector from the finder's list of
  // them, made once its walks have paid for it (PaysFor); false when the
  // walk must answer.
  bool FromIndex(const CompiledSelector& cs, html::Node* context, bool first_only, std::vector<html::Node*>* out);
  void NoteWalk(const CompiledSelector& cs, size_t looked);
  // A search of every match of a plain unanchored selector from the root of
  // a page that may be large enough for lists, before the page is numbered:
  // the search's walk numbers the page and makes the selector's list. False
  // when the walk of Walk must answer.
  bool NumberingWalk(const CompiledSelector& cs, html::Node* context, std::vector<html::Node*>* out);
  // Lists the visible matches of a plain selector in the numbered page.
  void Build(const CompiledSelector& cs, html::Node* root, Matches* m);
  // Numbers every node of the tree below root in document order (once),
  // counting them, and notes whether an element hides what lies below it
  // and whether one carries the scope attribute. The same walk calls
  // visit(element, position, hidden) for each element while the count
  // stays within `limit` (hidden: the element is or lies inside one that
  // hides what lies below it), and answers whether the count did: a list
  // that the page's size pays for is made in the numbering walk.
  template <typename Visit>
  bool Number(html::Node* root, size_t limit, Visit visit);
  // The page's root for a context of this finder's page; nullptr when the
  // context belongs to no document.
  static html::Node* PageRoot(const html::Node* context);
  // True when searches that looked at `walked` nodes pay for a list of
  // matches in the numbered page: at least kIndexAfter nodes and half the
  // page (a list costs one walk of the page), on a page small enough.
  bool PaysFor(size_t walked) const;
  // The most nodes a page may hold for searches that looked at `walked`
  // nodes to pay for a list.
  static size_t PaidUpTo(size_t walked) { return std::min(walked * 2, kMaxIndexedNodes); }
  // For an unanchored selector whose every group keeps one match by its
  // position: the match of each group below context picked from the list
  // of the group's matches in the whole page (hidden ones too, as the
  // filter sees them), once its searches have paid for those lists.
  bool PickFromIndex(const CompiledSelector& cs, html::Node* context, std::vector<html::Node*>* out);
  void NotePick(const CompiledSelector& cs, html::Node* context, size_t looked);
  // The lists of the groups of a Pickable() selector, in group order.
  const std::vector<GroupMatches*>& GroupListsOf(const CompiledSelector& cs);
  // A list of a group's matches being made (find_index.cc), and those of
  // cs's groups not made yet, each once.
  struct GroupTodo;
  static std::vector<GroupTodo> GroupTodos(const CompiledSelector& cs, const std::vector<GroupMatches*>& lists);
  // Lists the matches of the groups not listed yet in one walk of the
  // numbered page.
  void BuildGroups(const CompiledSelector& cs, const std::vector<GroupMatches*>& lists, html::Node* root);
  static bool Pickable(const CompiledSelector& cs);
  // True when no element of the page carries the scope attribute itself,
  // so that an anchored search need look no deeper than its ScopeDepth().
  // Known once the page is numbered, or looked up once the finder's
  // anchored searches have done enough work to pay for a walk of the page;
  // false until then.
  bool NoForeignScope(const html::Node* context);
  // Removes the hidden matches of a search below a visible context.
  std::vector<html::Node*> KeepVisible(std::vector<html::Node*> matches, html::Node* context, bool near);
  // How many nodes a selector's walks look at before the finder lists its
  // matches in the whole page (and never before they have looked at half as
  // many nodes as the page has).
  static constexpr size_t kIndexAfter = 4096;
  // The most nodes a page may have for the finder to list its matches.
  static constexpr size_t kMaxIndexedNodes = size_t{1} << 21;
  static bool IsRulesTag(const html::Node* n);
  // True when the element is a cms-template element (when templates are not
  // kept) or a no-data region: nothing below it is seen.
  static bool HidesBelow(const html::Node* n, bool keep_templates);
  // True when the context or an element above it hides what lies below.
  bool HiddenContext(const html::Node* context);
  // The note of hidden_ for an element (notes of another document are
  // dropped first).
  uint64_t& HiddenNote(const html::Node* n);
  // As HiddenContext, for an element of the numbered page.
  bool HiddenInPage(const html::Node* n);
  // Walks the visible elements of a plain selector; stops after the first
  // when first_only.
  std::vector<html::Node*> Walk(const CompiledSelector& cs, html::Node* context, bool first_only,
                               size_t depth = SIZE_MAX);
  // True when the match must stay hidden, for a match below a visible
  // context (the elements from the match up to the context are looked at).
  bool Hidden(const html::Node* match, const html::Node* context);

  // Looks selector texts up without copying them.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  FindOptions options_;
  size_t visited_ = 0;
  uint64_t generation_ = 1;
  // By node id of hidden_doc_'s nodes: whether an element is hidden (itself
  // or through an ancestor), as learnt at a generation: the generation times
  // two, plus one when hidden (0: never learnt).
  std::vector<uint64_t> hidden_;
  const html::Document* hidden_doc_ = nullptr;
  size_t anchored_walked_ = 0;  // nodes anchored searches looked at in full
  bool scope_checked_ = false;  // foreign_scope_ is known
  bool foreign_scope_ = false;  // some element carries the scope attribute
  std::unordered_map<const CompiledSelector*, Matches> matches_;
  // Per matcher text (a group of a Pickable() selector without its
  // position): every match in the page; and per such selector its groups'
  // lists.
  std::unordered_map<std::string, GroupMatches, TextHash, std::equal_to<>> group_matches_;
  std::unordered_map<const CompiledSelector*, std::vector<GroupMatches*>> picks_;
  // Match caches kept from walk to walk for unanchored selectors on a fixed
  // tree, so a test that looks at ancestors looks at each of them once.
  std::unordered_map<const CompiledSelector*, CompiledSelector::TestCaches> caches_;
  // By node id (html::Node::id()): the places of the numbered page, one
  // array that the walks after the numbering stream through in the order
  // the parser made the nodes.
  std::vector<Place> places_;
  const html::Document* placed_doc_ = nullptr;
  bool numbered_ = false;  // Number walked the page
  size_t page_nodes_ = 0;  // nodes of the page, as Number counted them
  // Some element of the page hides what lies below it (a cms-template
  // element when templates are not kept, or a no-data region), as Number
  // found: without one, no match of the numbered page is hidden, and its
  // matches are kept without a look up their ancestors.
  bool page_hides_ = false;
  std::unordered_map<std::string, std::unique_ptr<CompiledSelector>, TextHash, std::equal_to<>> cache_;
};

}  // namespace fernwick::dataapi
