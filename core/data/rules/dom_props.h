// Reading DOM properties and attributes of elements the way a page's script
// would see them, from the markup alone.
//
// A name of the form --x reads a custom property from the style attribute;
// one of the 32 known property names (textContent, innerHTML, value,
// checked, tagName, nodeType, ...) reads that property; any other name reads
// the attribute of that exact name. Every answer is a text or null: boolean
// properties read "true" or "false".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/data/rules/document.h"
#include "core/data/values/value.h"
#include "lib/html/dom.h"

namespace fernwick::dataapi {

// True for the names read as DOM properties rather than attributes.
bool IsKnownProperty(std::string_view name);

// The property, custom property or attribute `name` of node, or null.
Value ReadPropOrAttr(Document& doc, const html::Node* node, std::string_view name);

// What a name reads: decided once for a rule that reads many elements.
enum class NameKind { kCustomProperty, kKnownProperty, kAttribute };
NameKind KindOfName(std::string_view name);
// ReadPropOrAttr for a name whose kind is KindOfName(name).
Value ReadName(Document& doc, const html::Node* node, std::string_view name, NameKind kind);

// The known property `name` of node; nullopt when the node has none.
std::optional<std::string> PropValue(Document& doc, const html::Node* node, std::string_view name);

// The attribute with DOM defaults: an option's value is its text, a checkbox
// or radio input's value is "on"; nullopt when absent.
std::optional<std::string> GetAttr(const html::Node* node, std::string_view name);

}  // namespace fernwick::dataapi
