// Finding the elements a rule's selector names.
//
// Find compiles a selector through the gate, matches it from a context node
// and leaves out what rules must never see: the rules tags themselves
// (`script` elements with data-rules-name), elements carrying or inside a
// `cms-template` element, and elements that are or lie inside a no-data
// region. Template contents are never part of the searched tree.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/dataapi/selector_gate.h"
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

 private:
  // True when the context or an element above it hides what lies below.
  bool HiddenContext(const html::Node* context);
  // Walks the visible elements of a plain selector; stops after the first
  // when first_only.
  std::vector<html::Node*> Walk(const CompiledSelector& cs, html::Node* context, bool first_only);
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
  std::unordered_map<std::string, std::unique_ptr<CompiledSelector>, TextHash, std::equal_to<>> cache_;
};

}  // namespace fernwick::dataapi
