#include "core/dataapi/code_identity.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "lib/base/crypto.h"

namespace fernwick::dataapi {

namespace {

constexpr std::string_view kIdentityLabel = "wisp-codeset-v1";
constexpr std::string_view kActiveTags[] = {"iframe", "frame", "object", "embed", "base", "link"};
constexpr std::string_view kDataScriptTypes[] = {"application/json", "application/ld+json"};

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view TrimSpace(std::string_view s) {
  constexpr std::string_view kWs = " \t\n\f\r";
  size_t b = s.find_first_not_of(kWs);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kWs) - b + 1);
}

std::string AttrName(const html::Attribute& a) {
  switch (a.ns) {
    case html::AttrNamespace::kXlink: return "xlink:" + Lower(a.key);
    case html::AttrNamespace::kXml: return "xml:" + Lower(a.key);
    case html::AttrNamespace::kXmlns: return "xmlns:" + Lower(a.key);
    default: return Lower(a.key);
  }
}

using Fields = std::vector<std::string>;

std::string Encode(const Fields& fields) {
  std::string out;
  for (const std::string& f : fields) out += std::to_string(f.size()) + ":" + f + ",";
  return out;
}

std::vector<std::pair<std::string, std::string>> SortedAttrs(const html::Node* el) {
  std::vector<std::pair<std::string, std::string>> attrs;
  for (const html::Attribute& a : el->attributes()) attrs.emplace_back(AttrName(a), a.value);
  std::stable_sort(attrs.begin(), attrs.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  return attrs;
}

std::string TextBelow(const html::Node* n) {
  std::string out;
  for (html::Node* c = n->first_child(); c != nullptr; c = c->next_sibling()) {
    if (c->type() == html::NodeType::kText) out += c->data();
    else out += TextBelow(c);
  }
  return out;
}

class Walker {
 public:
  explicit Walker(const Document& doc) : doc_(doc) {}

  void Walk(const html::Node* n, bool quarl) {
    if (skip && skip(n)) return;
    if (n->is_element()) {
      std::string name = Lower(n->tag());
      if (name == "noscript" && n->IsHtml("noscript")) return;
      quarl = quarl || n->HasAttribute(kQuarlRoot);
      Element(n, name, quarl);
      for (html::Node* c : doc_.TemplateChildren(n)) Walk(c, quarl);
    }
    for (html::Node* c = n->first_child(); c != nullptr; c = c->next_sibling()) Walk(c, quarl);
  }

  std::vector<std::string> parts;
  std::vector<const html::Node*> owners;  // the element of each part
  std::function<bool(const html::Node*)> skip;

 private:
  void Element(const html::Node* el, const std::string& name, bool quarl) {
    // Most elements carry no code: a look at their attributes settles it.
    if (name != "script" && !MaybeActive(el, name)) {
      bool any = false;
      for (const html::Attribute& a : el->attributes()) {
        if (IsCodeAttr(AttrName(a), quarl) || IsScriptURL(a.value)) {
          any = true;
          break;
        }
      }
      if (!any) return;
    }
    auto attrs = SortedAttrs(el);
    auto whole = [&](std::string kind, std::string first) {
      Fields f{std::move(kind), std::move(first)};
      for (auto& [k, v] : attrs) {
        f.push_back(k);
        f.push_back(v);
      }
      parts.push_back(Encode(f));
      owners.push_back(el);
    };
    if (name == "script") {
      const std::string* type = el->GetAttribute("type");
      std::string media = type ? Lower(TrimSpace(std::string_view(*type).substr(0, type->find(';')))) : "";
      bool data = std::find(std::begin(kDataScriptTypes), std::end(kDataScriptTypes), media) != std::end(kDataScriptTypes);
      if (!data) whole("script", TextBelow(el));
    } else {
      const std::string* equiv = el->GetAttribute("http-equiv");
      const std::string* target = el->GetAttribute("attributename");
      bool active = std::find(std::begin(kActiveTags), std::end(kActiveTags), name) != std::end(kActiveTags) ||
                    (name == "meta" && equiv != nullptr) ||
                    ((name == "animate" || name == "set") && target && Lower(*target).find("href") != std::string::npos);
      if (active) whole("tag", name);
    }
    for (auto& [k, v] : attrs) {
      if (IsCodeAttr(k, quarl) || IsScriptURL(v)) {
        parts.push_back(Encode({"attr", name, k, v}));
        owners.push_back(el);
      }
    }
  }

  static bool MaybeActive(const html::Node* el, const std::string& name) {
    return std::find(std::begin(kActiveTags), std::end(kActiveTags), name) != std::end(kActiveTags) ||
           ((name == "meta" || name == "animate" || name == "set") && !el->attributes().empty());
  }

  const Document& doc_;
};

}  // namespace

bool IsCodeAttr(std::string_view name, bool quarl) {
  for (std::string_view p : kCodeAttrPrefixes) {
    if (name.starts_with(p)) return true;
  }
  for (std::string_view e : kCodeAttrExact) {
    if (name == e) return true;
  }
  if (quarl) {
    for (std::string_view q : kQuarlAttrs) {
      if (name == q) return true;
    }
  }
  return false;
}

bool IsScriptURL(std::string_view value) {
  std::string s;
  for (char c : value) {
    if (c != '\t' && c != '\n' && c != '\r') s += c;
  }
  size_t b = 0;
  while (b < s.size() && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
  std::string l = Lower(std::string_view(s).substr(b));
  return l.starts_with("javascript:") || l.starts_with("vbscript:") || l.starts_with("data:text/html");
}

bool InQuarlScope(const html::Node* element) {
  for (const html::Node* p = element; p != nullptr; p = p->parent()) {
    if (p->is_element() && p->HasAttribute(kQuarlRoot)) return true;
  }
  return false;
}

void CollectCodeParts(const Document& doc, const html::Node* node, bool quarl, std::vector<CodePart>* out,
                      const std::function<bool(const html::Node*)>& skip) {
  Walker w(doc);
  w.skip = skip;
  w.Walk(node, quarl);
  out->reserve(out->size() + w.parts.size());
  for (size_t i = 0; i < w.parts.size(); ++i) out->push_back(CodePart{std::move(w.parts[i]), w.owners[i]});
}

CodeIdentity CodeIdentityOf(const Document& doc) {
  Walker w(doc);
  w.Walk(doc.Root(), false);
  std::string framed = Encode({std::string(kIdentityLabel)});
  for (const std::string& p : w.parts) framed += std::to_string(p.size()) + ":" + p + ",";
  return CodeIdentity{base::Sha256Hex(framed), w.parts.size()};
}

}  // namespace fernwick::dataapi
