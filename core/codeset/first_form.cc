#include "core/codeset/first_form.h"

#include <re2/re2.h>

#include "core/codeset/code_list.h"
#include "lib/base/crypto.h"
#include "lib/base/strings.h"
#include "lib/http/url.h"

namespace fernwick::codeset {

namespace {

bool FirstFormCodeAttr(std::string_view name) {
  static const re2::RE2 pattern(R"(^(on|hx-|x-|@|:|v-on:|v-bind:|v-|data-hx-|data-init|data-effect|data-on[-:]))");
  return name == "srcdoc" || re2::RE2::PartialMatch(name, pattern);
}

bool FromScriptHost(std::string_view source) {
  auto url = http::Parse(base::TrimSpace(source));
  if (!url || url->scheme != "https" || url->has_user || !url->Port().empty()) return false;
  if (url->host.ends_with(':')) return false;
  std::string host = base::ToLower(url->Hostname());
  return host == RuntimeHost() || host == kServiceHost;
}

struct Walker {
  Set& set;
  std::vector<std::string> parts;

  void Whole(std::string_view kind, std::string first, const Attrs& attrs) {
    Fields f{std::string(kind), std::move(first)};
    for (const auto& [k, v] : attrs) {
      f.push_back(k);
      f.push_back(v);
    }
    parts.push_back(Encode(f));
  }

  void Sources(const html::Node* el) {
    std::vector<std::string> sources;
    for (std::string_view name : {"src", "href", "xlink:href"}) {
      if (HasAttr(el, name)) sources.emplace_back(Attr(el, name));
    }
    bool pinned = el->ns() == html::Namespace::kHtml && HasValidIntegrity(Attr(el, "integrity"));
    for (std::string& s : sources) {
      if (pinned) set.Pinned.push_back(std::move(s));
      else if (FromScriptHost(s)) set.Excused.push_back(std::move(s));
      else set.Unpinned.push_back(std::move(s));
    }
  }

  void Element(const html::Node* el, const std::string& name) {
    Attrs attrs = SortedAttrs(el);
    if (name == "script") {
      std::string media = MediaType(Attr(el, "type"));
      if (media != "application/json" && media != "application/ld+json") {
        Whole("script", TextContent(el), attrs);
        Sources(el);
      }
    } else {
      static constexpr std::string_view kActive[] = {"iframe", "frame", "object", "embed", "base", "link"};
      bool active = std::find(std::begin(kActive), std::end(kActive), name) != std::end(kActive) ||
                    (name == "meta" && HasAttr(el, "http-equiv")) ||
                    ((name == "animate" || name == "set") &&
                     base::Contains(base::ToLower(Attr(el, "attributename")), "href"));
      if (active) Whole("tag", name, attrs);
    }
    for (const auto& [k, v] : attrs) {
      if (FirstFormCodeAttr(k) || IsScriptURL(v)) parts.push_back(Encode({"attr", name, k, v}));
    }
  }

  void Walk(const html::Node* root) {
    struct Item {
      const html::Node* node;
      bool in_head;
    };
    std::vector<Item> stack{{root, false}};
    std::vector<const html::Node*> kids;
    while (!stack.empty()) {
      auto [n, in_head] = stack.back();
      stack.pop_back();
      if (n->is_element()) {
        std::string name = ElementName(n);
        if (n->IsHtml("noscript")) continue;
        if (IsSignatureMeta(n, name)) {
          if (in_head) set.Signatures.emplace_back(Attr(n, "content"));
          continue;
        }
        Element(n, name);
        if (n->IsHtml("head")) in_head = true;
      }
      kids.clear();
      ForChildren(n, [&](const html::Node* c) { kids.push_back(c); });
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({*it, in_head});
    }
  }
};

}  // namespace

void FirstForm(const html::Node* root, Set& set) {
  Walker w{set, {}};
  w.Walk(root);
  base::Sha256Hasher h;
  h.Update(Encode({"wisp-codeset-v1"}));
  for (const std::string& p : w.parts) {
    h.Update(std::to_string(p.size()));
    h.Update(":");
    h.Update(p);
    h.Update(",");
  }
  set.Hash = h.FinalHex();
  set.Parts = static_cast<int>(w.parts.size());
}

}  // namespace fernwick::codeset
