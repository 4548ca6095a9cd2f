#include "core/data/rules/serialize.h"

#include <algorithm>

#include "core/data/rules/name_tables.h"
#include "core/data/rules/texts.h"

namespace fernwick::dataapi {

namespace {

constexpr std::string_view kRawTextNames[] = {"style",   "script",   "xmp",       "iframe",
                                              "noembed", "noframes", "plaintext", "noscript"};

bool IsRawTextName(std::string_view tag) { return IsOneOf(kRawTextNames, tag); }

bool RawFromAncestors(const html::Node* node) {
  for (const html::Node* p = node->parent(); p != nullptr; p = p->parent()) {
    if (p->is_element() && IsRawTextName(p->tag())) return true;
    if (p->type() == html::NodeType::kFragment && p->template_host() != nullptr) p = p->template_host();
  }
  return false;
}

std::string_view AttrNamespacePrefix(html::AttrNamespace ns) {
  switch (ns) {
    case html::AttrNamespace::kXlink: return "xlink";
    case html::AttrNamespace::kXml: return "xml";
    case html::AttrNamespace::kXmlns: return "xmlns";
    case html::AttrNamespace::kNone: break;
  }
  return {};
}

void Escape(std::string* out, std::string_view text, bool attr) {
  size_t copied = 0;
  for (size_t i = 0; i < text.size(); i++) {
    std::string_view rep;
    char c = text[i];
    size_t width = 1;
    if (c == '&') {
      rep = "&amp;";
    } else if (c == '<' && !attr) {
      rep = "&lt;";
    } else if (c == '>' && !attr) {
      rep = "&gt;";
    } else if (c == '"' && attr) {
      rep = "&quot;";
    } else if (c == '\r') {
      rep = "&#13;";
    } else if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
      rep = "&nbsp;";
      width = 2;
    } else {
      continue;
    }
    out->append(text.substr(copied, i - copied));
    out->append(rep);
    i += width - 1;
    copied = i + 1;
  }
  out->append(text.substr(copied));
}

void RenderChildrenOf(const Document& doc, std::string* out, const html::Node* node, bool raw) {
  const html::Node* tc = node->IsHtml("template") ? node->template_content() : nullptr;
  const html::Node* parent = tc != nullptr ? tc : node;
  for (const html::Node* c = parent->first_child(); c != nullptr; c = c->next_sibling()) RenderNode(doc, out, c, raw);
}

}  // namespace

void EscapeText(std::string* out, std::string_view text) { Escape(out, text, false); }
void EscapeAttribute(std::string* out, std::string_view text) { Escape(out, text, true); }

void RenderNode(const Document& doc, std::string* out, const html::Node* node, bool raw) {
  switch (node->type()) {
    case html::NodeType::kText:
      if (raw) {
        out->append(node->data());
      } else {
        EscapeText(out, node->data());
      }
      return;
    case html::NodeType::kDocument:
    case html::NodeType::kFragment:
      for (const html::Node* c = node->first_child(); c != nullptr; c = c->next_sibling()) RenderNode(doc, out, c, raw);
      return;
    case html::NodeType::kComment:
      out->append("<!--");
      out->append(node->data());
      out->append("-->");
      return;
    case html::NodeType::kDoctype:
      out->append("<!DOCTYPE ");
      out->append(node->tag());
      out->push_back('>');
      return;
    case html::NodeType::kElement:
      break;
  }
  if (doc.render_skip && doc.render_skip(node)) return;
  out->push_back('<');
  out->append(node->tag());
  for (const html::Attribute& a : node->attributes()) {
    out->push_back(' ');
    std::string_view prefix = AttrNamespacePrefix(a.ns);
    if (!prefix.empty()) {
      out->append(prefix);
      out->push_back(':');
    }
    out->append(a.key);
    out->append("=\"");
    EscapeAttribute(out, a.value);
    out->push_back('"');
  }
  out->push_back('>');
  if (node->ns() == html::Namespace::kHtml && IsOneOf(kVoidNames, node->tag())) return;
  RenderChildrenOf(doc, out, node, raw || IsRawTextName(node->tag()));
  out->append("</");
  out->append(node->tag());
  out->push_back('>');
}

std::string OuterHTML(const Document& doc, const html::Node* node) {
  return OuterHTML(doc, node, RawFromAncestors(node));
}

std::string OuterHTML(const Document& doc, const html::Node* node, bool raw_above) {
  std::string out;
  RenderNode(doc, &out, node, raw_above);
  return out;
}

bool WritesRaw(const html::Node* n) { return n->is_element() && IsRawTextName(n->tag()); }

std::string InnerHTML(const Document& doc, const html::Node* node) {
  std::string out;
  bool raw = (node->is_element() && IsRawTextName(node->tag())) || RawFromAncestors(node);
  RenderChildrenOf(doc, &out, node, raw);
  return out;
}

std::string ContentInnerHTML(Document& doc, const html::Node* node) {
  if (IsNoData(node)) return {};
  if (!HasNoDataDescendant(node)) return InnerHTML(doc, node);
  doc.render_skip = [](const html::Node* n) { return IsNoData(n); };
  std::string out = InnerHTML(doc, node);
  doc.render_skip = nullptr;
  return out;
}

}  // namespace fernwick::dataapi
