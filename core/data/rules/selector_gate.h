// The selector gate: which selectors rules may use, and how they match.
//
// Rules are read both by this core and by the page's own script, whose
// selector parser differs from the core's engine. The gate admits only the
// syntax on which both agree and refuses the rest with UnsupportedSelector
// and a reason; an engine parse error is a SelectorError. Admitted forms:
// type, universal, #id, .class; [a], [a=v], [a~=v], [a|=v], [a^=v], [a$=v],
// [a*=v], [a!=v] with an optional "i" flag; the four combinators; comma
// lists; :not(), :has(selector), the nth and first/last/only pseudo-classes
// and :root; a leading ":scope " or ":scope>" (matched against the context
// element); and, at the end of a group only, the filters :first, :last,
// :eq(n), :nth(n), :contains(text) and :checked, applied in written order to
// the whole list that the group matched. Attribute tests on attributes whose
// values HTML compares case-insensitively (type, lang, dir, ...) are folded.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"
#include "lib/html/dom.h"
#include "lib/html/selector.h"

namespace fernwick::dataapi {

// The attribute that stands for the context element while an anchored
// selector is matched.
inline constexpr std::string_view kScopeContextAttr = "data-fernwick-scope-context";

// Gives an element the scope attribute for its lifetime (unless it already
// had it), so that an anchored selector matches from it.
class ScopeContextMark {
 public:
  explicit ScopeContextMark(html::Node* el);
  ~ScopeContextMark();
  ScopeContextMark(const ScopeContextMark&) = delete;
  ScopeContextMark& operator=(const ScopeContextMark&) = delete;

 private:
  html::Node* el_;
  bool added_ = false;
};

// A filter applied to the list a group matched.
using NodeFilter = std::function<std::vector<html::Node*>(std::vector<html::Node*>)>;

// One comma group: the engine's matcher and the filters after it.
struct CompiledGroup {
  html::Selector matcher;
  std::vector<NodeFilter> filters;
  // True when the only filter is a positional one (:first, :last, :eq(n),
  // :nth(n)); it then keeps the match at `pick` (from 0, negative from the
  // end), or nothing when `picks` is false (no number).
  bool positional_only = false;
  bool picks = false;
  long long pick = 0;
};

class CompiledSelector {
 public:
  // The selector exactly as given.
  const std::string& source() const { return source_; }
  // True when a leading :scope was rewritten.
  bool anchored() const { return anchored_; }
  const std::vector<CompiledGroup>& groups() const { return groups_; }
  const std::set<std::string>& folded_attrs() const { return folded_attrs_; }

  // The elements below context that the selector matches, in document order.
  // Fails (UnsupportedSelector) for an anchored selector without an element
  // context and for a case-insensitive test on a non-ASCII attribute value.
  base::Result<std::vector<html::Node*>> Match(html::Node* context) const;
  // As Match, looking no deeper below context than ScopeDepth(). REQUIRES:
  // anchored() and no element below context carries the scope attribute.
  base::Result<std::vector<html::Node*>> MatchNear(html::Node* context, size_t* looked = nullptr) const;
  // As Match, adding the number of nodes looked at to *looked.
  base::Result<std::vector<html::Node*>> Match(html::Node* context, size_t* looked) const;

  // True when no group has filters and no test is folded: the matches are
  // then exactly the elements for which Test() holds.
  bool Plain() const { return plain_; }
  // Match caches for the Test calls of one walk over an unchanged tree (one
  // per group), which keep descendant and sibling chains linear in the walk.
  using TestCaches = std::vector<html::MatchCache>;
  // REQUIRES: Plain(). True when some group's matcher matches the element
  // (the scope attribute must be set by the caller for anchored selectors).
  bool Test(const html::Node* element, TestCaches* caches = nullptr) const;
  // True when Plain() and whether an element matches depends only on it and
  // its ancestors (html::Selector::LooksOnlyUp).
  bool LooksOnlyUp() const;
  // For an anchored selector, how many levels below the context element its
  // matches can lie at most (a leading ":scope > a > b" gives 2); SIZE_MAX
  // when a descendant combinator or a group without :scope lets it match
  // deeper. A search need not look further down.
  size_t ScopeDepth() const { return scope_depth_; }

 private:
  base::Result<std::vector<html::Node*>> MatchWithin(html::Node* context, size_t depth, size_t* looked) const;
  friend base::Result<CompiledSelector> CompileSelector(std::string_view selector);
  std::string source_;
  std::vector<CompiledGroup> groups_;
  bool anchored_ = false;
  bool plain_ = true;
  size_t scope_depth_ = SIZE_MAX;
  std::set<std::string> folded_attrs_;
};

// Compiles a selector through the gate.
base::Result<CompiledSelector> CompileSelector(std::string_view selector);

// True when the element counts as checked: a checkbox or radio input with
// "checked", an option with "selected", or the first option of a single
// select in which no option is selected.
bool IsChecked(const html::Node* element);

// The position argument of :eq() and :nth(): optional white space, sign and
// at least one digit (the rest ignored); false when there is none.
bool ParseIntPrefix(std::string_view arg, long long* out);
// The argument of :contains(): a quoted text unquoted with escapes resolved,
// else the argument as written with escapes resolved.
std::string UnquoteArg(std::string_view arg);

}  // namespace fernwick::dataapi
