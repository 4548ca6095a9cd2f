#include "core/trust/code_identity/elements.h"

#include <re2/re2.h>

#include <algorithm>

#include "lib/base/strings.h"

namespace fernwick::codeset {

namespace {

bool HasUpper(std::string_view s) {
  for (char c : s) {
    if (c >= 'A' && c <= 'Z') return true;
  }
  return false;
}

void AppendLower(std::string& out, std::string_view s) {
  for (char c : s) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

std::string_view Prefix(html::AttrNamespace ns) {
  switch (ns) {
    case html::AttrNamespace::kXlink: return "xlink:";
    case html::AttrNamespace::kXml: return "xml:";
    case html::AttrNamespace::kXmlns: return "xmlns:";
    default: return {};
  }
}

}  // namespace

std::string AttrName(const html::Attribute& a) {
  std::string buf;
  return std::string(NameOf(a, buf));
}

std::string_view NameOf(const html::Attribute& a, std::string& buf) {
  std::string_view prefix = Prefix(a.ns);
  if (prefix.empty() && !HasUpper(a.key)) return a.key;
  buf.assign(prefix);
  AppendLower(buf, a.key);
  return buf;
}

std::string_view NameOf(const html::Node* el, std::string& buf) {
  const std::string& tag = el->tag();
  if (!HasUpper(tag)) return tag;
  buf.clear();
  AppendLower(buf, tag);
  return buf;
}

std::string_view TextOf(const html::Node* el, std::string& buf) {
  const html::Node* only = nullptr;
  int texts = 0;
  for (const html::Node* n = el->first_child(); n != nullptr; n = html::NextInTree(n, el)) {
    if (n->type() != html::NodeType::kText) continue;
    if (++texts == 1) only = n;
    else break;
  }
  if (texts == 0) return {};
  if (texts == 1) return only->data();
  buf = TextContent(el);
  return buf;
}

std::string_view Attr(const html::Node* el, std::string_view name) {
  std::string buf;
  for (const html::Attribute& a : el->attributes()) {
    if (NameOf(a, buf) == name) return a.value;
  }
  return {};
}

bool HasAttr(const html::Node* el, std::string_view name) {
  std::string buf;
  for (const html::Attribute& a : el->attributes()) {
    if (NameOf(a, buf) == name) return true;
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
  // Tabs and line breaks count nowhere; leading controls and spaces do not count.
  size_t i = 0;
  while (i < value.size() && static_cast<unsigned char>(value[i]) <= 0x20) ++i;
  if (i == value.size()) return false;
  char first = static_cast<char>(value[i] | 0x20);
  if (first != 'j' && first != 'v' && first != 'd') return false;
  for (std::string_view want : {std::string_view("javascript:"), std::string_view("vbscript:"),
                                std::string_view("data:text/html")}) {
    size_t j = i, k = 0;
    while (j < value.size() && k < want.size()) {
      char c = value[j++];
      if (c == '\t' || c == '\n' || c == '\r') continue;
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
      if (c != want[k]) break;
      ++k;
    }
    if (k == want.size()) return true;
  }
  return false;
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
