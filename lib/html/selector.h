// A CSS selector engine over the tree of dom.h.
//
// Supported: type and universal selectors; #id and .class; attribute tests
// [a], [a=v], [a~=v], [a|=v], [a^=v], [a$=v], [a*=v] and [a!=v] (every element
// that has no attribute a with exactly the value v), each with an optional
// "i" flag for ASCII case-insensitive values; the descendant, ">", "+" and "~"
// combinators; comma lists; :not(list), :has(relative list), :nth-child(),
// :nth-last-child(), :nth-of-type(), :nth-last-of-type() with An+B,
// :first-child, :last-child, :first-of-type, :last-of-type, :only-child,
// :only-of-type and :root; CSS escapes in identifiers and strings. Anything
// else is a parse error whose text says what and where.
//
// Type and attribute names match HTML elements case-insensitively and foreign
// (SVG, MathML) elements as written; class and id compare exactly, except in
// a quirks-mode document. A query walks the context's descendants (never the
// context itself, never template contents) in document order.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"
#include "lib/html/dom.h"

namespace html {

struct SelectorList;  // the compiled form (selector.cc)

// A compiled selector list. It holds no state between calls, so one Selector
// may be used by many threads at once; a default-constructed one matches
// nothing.
class Selector {
 public:
  // Compiles a selector list; the error says what could not be read and at
  // which byte offset ("html: ...").
  static base::Result<Selector> Parse(std::string_view text);

  // True when the element matches some selector of the list.
  bool Matches(const Node* element) const;
  // The first matching descendant of context in document order, or nullptr.
  Node* QueryFirst(const Node* context) const;
  // Every matching descendant of context in document order.
  std::vector<Node*> QueryAll(const Node* context) const;
  // The element itself or its nearest ancestor element that matches, or nullptr.
  Node* Closest(const Node* element) const;

  // The text the selector was compiled from.
  const std::string& text() const { return text_; }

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
