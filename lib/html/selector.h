// A CSS selector engine over the tree of dom.h.
//
// Supported: type and universal selectors; #id and .class; attribute tests
// [a], [a=v], [a~=v], [a|=v], [a^=v], [a$=v], [a*=v] and [a!=v] (every element
// that has no attribute a with the value v), each with an optional "i" flag
// (ASCII case-insensitive values) or "s" flag (values compared exactly); the
// descendant, ">", "+" and "~" combinators; comma lists; :not(list),
// :has(relative list) (not inside another :has()), :nth-child(),
// :nth-last-child(), :nth-of-type(), :nth-last-of-type() with An+B,
// :first-child, :last-child, :first-of-type, :last-of-type, :only-child,
// :only-of-type and :root; CSS escapes in identifiers and strings. Anything
// else is a parse error whose text says what and where.
//
// Type and attribute names match HTML elements case-insensitively and foreign
// (SVG, MathML) elements as written; class and id compare exactly, except in
// a quirks-mode document. Attribute values compare exactly, except that on
// HTML elements the values of the attributes HTML lists as case-insensitive
// (lang, type, dir, rel, method, checked, ... about 45 names) compare without
// regard to ASCII case unless the test carries the "s" flag. Two choices
// follow the standard where browsers do not: the "s" flag is accepted
// (chromium refuses it), and type and attribute names on SVG and MathML
// elements compare as written ("foreignObject", "viewBox"; chromium also
// takes "foreignobject" and "[viewbox]"). A query walks
// the context's descendants (never the context itself, never template
// contents) in document order, and costs time linear in the size of the tree
// times the size of the selector.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"
#include "lib/html/dom.h"
#include "lib/html/tokenizer.h"

namespace html {

struct SelectorList;  // the compiled form (selector.cc)
struct MatchMemo;     // partial results of one walk (selector.cc)

// Partial results that Selector::Matches keeps between calls, so that a
// caller testing many elements of one tree in turn does the work of one
// query: pass the same cache to every call of the walk. A cache is valid only
// while the tree and its attributes stay unchanged (Clear() it after an edit)
// and serves one thread at a time.
class MatchCache {
 public:
  MatchCache();
  ~MatchCache();
  MatchCache(MatchCache&&) noexcept;
  MatchCache& operator=(MatchCache&&) noexcept;
  void Clear();

 private:
  friend class Selector;
  std::unique_ptr<MatchMemo> memo_;
};

// A compiled selector list. It holds no state between calls, so one Selector
// may be used by many threads at once; a default-constructed one matches
// nothing.
class Selector {
 public:
  // Compiles a selector list; the error says what could not be read and at
  // which byte offset ("html: ...").
  static base::Result<Selector> Parse(std::string_view text);

  // True when the element matches some selector of the list. Alone, a call
  // costs up to a walk of the element's ancestors, siblings and subtree;
  // with a cache shared by the calls of one walk, the walk costs what one
  // query does.
  bool Matches(const Node* element) const;
  bool Matches(const Node* element, MatchCache* cache) const;
  // The first matching descendant of context in document order, or nullptr.
  Node* QueryFirst(const Node* context) const;
  // Every matching descendant of context in document order.
  std::vector<Node*> QueryAll(const Node* context) const;
  // The element itself or its nearest ancestor element that matches, or nullptr.
  Node* Closest(const Node* element) const;

  // The text the selector was compiled from.
  const std::string& text() const { return text_; }
  // True when whether an element matches depends on nothing but the element
  // and its ancestors (their names and attributes): only the descendant and
  // child combinators, no :has() and no pseudo-class that counts siblings.
  bool LooksOnlyUp() const;
  // When every selector of the list starts from a compound that tests for
  // the attribute `attr` (a presence test) and goes on only through child
  // and sibling combinators, the most child combinators any of them has: an
  // element matches only that many levels below an element carrying attr,
  // or fewer. SIZE_MAX when some selector of the list can match deeper.
  size_t DepthBelowAttribute(std::string_view attr) const;
  // False when no HTML element made from the start tag (a token of input,
  // its attribute values perhaps undecoded) can match, wherever it stands;
  // true when one might. Looks at the last compound of each selector only:
  // its type, and the id, class and attributes it asks for.
  bool MayMatchStartTag(const Token& tag, std::string_view input) const;
  // The same for a plain start tag of input (see ReadPlainTag).
  bool MayMatchStartTag(const PlainTag& tag, std::string_view input) const;
  // False when no HTML element of this tag name (in lower case) can match,
  // whatever its attributes: MayMatchStartTag is then false for every
  // start tag of that name.
  bool MayMatchName(std::string_view lower_name) const;

 private:
  std::shared_ptr<const SelectorList> list_;
  std::string text_;
};

// One-call forms that compile the selector first.
base::Result<std::vector<Node*>> QuerySelectorAll(const Node* context, std::string_view selector);
base::Result<Node*> QuerySelector(const Node* context, std::string_view selector);
base::Result<bool> Matches(const Node* element, std::string_view selector);
base::Result<Node*> Closest(const Node* element, std::string_view selector);

}  // namespace html
