#include "core/codeset/elements.h"

#include <re2/re2.h>

#include <algorithm>

#include "lib/base/strings.h"

namespace fernwick::codeset {

std::string AttrName(const html::Attribute& a) {
  switch (a.ns) {
    case html::AttrNamespace::kXlink: return "xlink:" + base::ToLower(a.key);
    case html::AttrNamespace::kXml: return "xml:" + base::ToLower(a.key);
    case html::AttrNamespace::kXmlns: return "xmlns:" + base::ToLower(a.key);
    default: return base::ToLower(a.key);
  }
}

std::string_view Attr(const html::Node* el, std::string_view name) {
  for (const html::Attribute& a : el->attributes()) {
    if (AttrName(a) == name) return a.value;
  }
  return {};
}

bool HasAttr(const html::Node* el, std::string_view name) {
  for (const html::Attribute& a : el->attributes()) {
    if (AttrName(a) == name) return true;
  }
  return false;
}

Attrs SortedAttrs(const html::Node* el) {
  Attrs attrs;
  attrs.reserve(el->attributes().size());
  for (const html::Attribute& a : el->attributes()) attrs.emplace_back(AttrName(a), a.value);
  std::stable_sort(attrs.begin(), attrs.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  return attrs;
}

std::string MediaType(std::string_view type) {
  return base::ToLower(base::TrimSpace(type.substr(0, type.find(';'))));
}

std::string ElementName(const html::Node* el) { return base::ToLower(el->tag()); }

std::string TextContent(const html::Node* el) {
  std::string out;
  for (const html::Node* n = el->first_child(); n != nullptr; n = html::NextInTree(n, el)) {
    if (n->type() == html::NodeType::kText) out += n->data();
  }
  return out;
}

bool IsSignatureMeta(const html::Node* el, std::string_view name) {
  if (name != "meta" || !base::EqualFold(base::TrimSpace(Attr(el, "name")), "wisp-signature")) return false;
  for (const html::Attribute& a : el->attributes()) {
    std::string n = AttrName(a);
    if (n != "name" && n != "content") return false;
  }
  return true;
}

bool IsScriptURL(std::string_view value) {
  std::string s;
  s.reserve(value.size());
  for (char c : value) {
    if (c != '\t' && c != '\n' && c != '\r') s += c;
  }
  size_t b = 0;
  while (b < s.size() && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
  std::string_view rest = std::string_view(s).substr(b);
  auto starts = [&](std::string_view p) { return rest.size() >= p.size() && base::EqualFold(rest.substr(0, p.size()), p); };
  return starts("javascript:") || starts("vbscript:") || starts("data:text/html");
}

bool HasValidIntegrity(std::string_view integrity) {
  static const re2::RE2 token(R"(^(sha256|sha384|sha512)-[A-Za-z0-9+/_-]+={0,2}(\?\S*)?$)");
  size_t i = 0;
  auto ws = [](char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; };
  while (i < integrity.size()) {
    while (i < integrity.size() && ws(integrity[i])) ++i;
    size_t b = i;
    while (i < integrity.size() && !ws(integrity[i])) ++i;
    if (i > b && re2::RE2::FullMatch(integrity.substr(b, i - b), token)) return true;
  }
  return false;
}

void AppendFields(std::string& out, const Fields& fields) {
  for (const std::string& f : fields) {
    out += std::to_string(f.size());
    out += ':';
    out += f;
    out += ',';
  }
}

std::string Encode(const Fields& fields) {
  std::string out;
  AppendFields(out, fields);
  return out;
}

}  // namespace fernwick::codeset
