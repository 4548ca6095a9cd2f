#include "core/data/rules/dom_props.h"

#include <algorithm>

#include "core/data/rules/name_tables.h"
#include "core/data/rules/serialize.h"
#include "core/data/rules/style_vars.h"
#include "core/data/rules/texts.h"
#include "lib/base/strings.h"

namespace fernwick::dataapi {

namespace {

constexpr std::string_view kKnownProperties[] = {
    "textContent", "innerText",    "innerHTML",   "outerHTML",    "value",        "checked",      "selected",
    "disabled",    "readOnly",     "type",        "tagName",      "nodeName",     "nodeType",     "nodeValue",
    "childElementCount", "id",     "className",   "classList",    "baseURI",      "offsetWidth",  "offsetHeight",
    "clientWidth", "clientHeight", "scrollWidth", "scrollHeight", "dataset",      "currentSrc",   "duration",
    "paused",      "title",        "documentURI", "contentType"};

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c & ~0x20) : c;
  return out;
}

}  // namespace

bool IsKnownProperty(std::string_view name) { return IsOneOf(kKnownProperties, name); }

std::optional<std::string> GetAttr(const html::Node* node, std::string_view name) {
  if (node == nullptr || !node->is_element()) return std::nullopt;
  for (const html::Attribute& a : node->attributes()) {
    if (a.key == name) return a.value;
  }
  if (name == "value") {
    if (node->IsHtml("option")) return TextContent(node);
    if (node->IsHtml("input")) {
      const std::string* type = node->GetAttribute("type");
      if (type != nullptr && (*type == "radio" || *type == "checkbox")) return std::string("on");
    }
  }
  return std::nullopt;
}

std::optional<std::string> PropValue(Document& doc, const html::Node* node, std::string_view name) {
  if (name == "type") return GetAttr(node, "type");
  if (name == "tagName" || name == "nodeName") {
    if (!node->is_element()) return std::nullopt;
    return Upper(node->tag());
  }
  if (name == "nodeType") {
    switch (node->type()) {
      case html::NodeType::kElement: return std::string("1");
      case html::NodeType::kText: return std::string("3");
      case html::NodeType::kComment: return std::string("8");
      case html::NodeType::kDocument: return std::string("9");
      case html::NodeType::kDoctype: return std::string("10");
      case html::NodeType::kFragment: return std::nullopt;
    }
    return std::nullopt;
  }
  if (name == "nodeValue") return std::nullopt;
  if (name == "outerHTML") return OuterHTML(doc, node);
  if (name == "className") {
    const std::string* cls = node->is_element() ? node->GetAttribute("class") : nullptr;
    if (cls == nullptr) return std::nullopt;
    return *cls;
  }
  if (name == "innerHTML") return ContentInnerHTML(doc, node);
  if (name == "innerText" || name == "textContent") return ContentText(node);
  std::string lower = base::ToLower(name);
  if (IsOneOf(kBooleanAttributes, lower)) {
    if (!node->is_element()) return std::string("false");
    for (const html::Attribute& a : node->attributes()) {
      if (base::ToLower(a.key) == lower) return std::string("true");
    }
    return std::string("false");
  }
  return GetAttr(node, name);
}

NameKind KindOfName(std::string_view name) {
  if (IsCustomPropertyName(name)) return NameKind::kCustomProperty;
  if (IsKnownProperty(name)) return NameKind::kKnownProperty;
  return NameKind::kAttribute;
}

Value ReadName(Document& doc, const html::Node* node, std::string_view name, NameKind kind) {
  switch (kind) {
    case NameKind::kCustomProperty: {
      const std::string* style = node->is_element() ? node->GetAttribute("style") : nullptr;
      std::string value;
      if (style == nullptr || !ReadStyleVar(*style, name, &value)) return Value();
      return Value(std::move(value));
    }
    case NameKind::kKnownProperty: {
      std::optional<std::string> v = PropValue(doc, node, name);
      return v ? Value(std::move(*v)) : Value();
    }
    case NameKind::kAttribute:
      break;
  }
  if (node->is_element()) {
    for (const html::Attribute& a : node->attributes()) {
      if (a.key == name) return Value(a.value);
    }
  }
  return Value();
}

Value ReadPropOrAttr(Document& doc, const html::Node* node, std::string_view name) {
  return ReadName(doc, node, name, KindOfName(name));
}

}  // namespace fernwick::dataapi
