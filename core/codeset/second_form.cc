#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/codeset/code_list.h"
#include "core/codeset/first_form.h"
#include "core/codeset/scanner.h"
#include "lib/base/crypto.h"
#include "lib/base/strings.h"
#include "lib/html/parse.h"
#include "lib/http/url.h"
#include "lib/json/reader.h"

namespace fernwick::codeset {

namespace {

constexpr int kMaxDepth = 4;

bool IsClassicJSType(std::string_view type) {
  if (type.empty()) return true;
  static constexpr std::string_view kTypes[] = {
      "javascript",         "text/javascript",    "text/ecmascript",    "text/jscript",       "text/livescript",
      "text/javascript1.0", "text/javascript1.1", "text/javascript1.2", "text/javascript1.3", "text/javascript1.4",
      "text/javascript1.5", "application/javascript", "application/ecmascript", "application/x-javascript",
      "application/x-ecmascript"};
  std::string m = MediaType(type);
  return std::find(std::begin(kTypes), std::end(kTypes), m) != std::end(kTypes);
}

bool IsOutsideSource(std::string_view s) {
  std::string t = base::TrimSpace(s);
  if (t.starts_with("//")) return true;
  if (t.starts_with("/") || t.starts_with("./") || t.starts_with("../") || t == "." || t == "..") return false;
  if (t.empty() || !((t[0] >= 'a' && t[0] <= 'z') || (t[0] >= 'A' && t[0] <= 'Z'))) return false;
  for (size_t i = 1; i < t.size(); ++i) {
    char c = t[i];
    if (c == ':') return true;
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return false;
  }
  return false;
}

std::string CleanPath(std::string_view path) {
  std::vector<std::string> out;
  for (const std::string& seg : base::Split(path, "/")) {
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(seg);
  }
  std::string p = "/" + base::Join(out, "/");
  if (path.ends_with("/") && p != "/") p += "/";
  return p;
}

bool ExcusedSource(std::string_view source) {
  std::string lower = base::ToLower(source);
  if (base::Contains(lower, "%2f") || base::Contains(lower, "%5c")) return false;
  auto url = http::Parse(base::TrimSpace(source));
  if (!url || url->has_user || base::Contains(url->path, "\\")) return false;
  std::string norm = url->scheme + "://" + base::ToLower(url->host) + CleanPath(url->path);
  return re2::RE2::PartialMatch(norm, *Codes().excused);
}

const re2::RE2& ExecPattern() {
  static const re2::RE2 re(
      R"re(\.\s*exec\s*(?:\?\.|\.)\s*([A-Za-z_$][A-Za-z0-9_$]*)|\.\s*exec\s*(?:\?\.)?\s*\[\s*(?:'([^'\\]+)'|"([^"\\]+)"|`([^`\\$]+)`)\s*\])re");
  return re;
}

struct AttrRef {
  std::string tag, name, value;
};

class Walker {
 public:
  Walker(Set& set, std::vector<Fields>* readable) : set_(set), readable_(readable) {}

  void FindQuarl(const html::Node* root) {
    const CodeList& codes = Codes();
    std::vector<const html::Node*> stack{root};
    while (!stack.empty()) {
      const html::Node* n = stack.back();
      stack.pop_back();
      if (n->is_element()) {
        if (HasAttr(n, codes.quarl_root)) in_use_ = true;
        if (ElementName(n) == "script" && base::Contains(TextContent(n), "Quarl.mount")) in_use_ = mount_ = true;
      }
      ForChildren(n, [&](const html::Node* c) { stack.push_back(c); });
    }
  }

  void Walk(const html::Node* root) {
    struct Item {
      const html::Node* node;
      bool quarl, grid, ignored;
    };
    std::vector<Item> stack{{root, mount_, false, false}};
    std::vector<const html::Node*> kids;
    const CodeList& codes = Codes();
    while (!stack.empty()) {
      Item it = stack.back();
      stack.pop_back();
      const html::Node* n = it.node;
      if (n->is_element()) {
        std::string name = ElementName(n);
        if (IsSignatureMeta(n, name)) continue;
        if (n->ns() == html::Namespace::kHtml) {
          if (HasAttr(n, "quarl-ignore")) {
            it.ignored = true;
            it.quarl = false;
          } else if (name == "table" && HasAttr(n, "grid") && it.grid && !HasAttr(n, codes.quarl_root)) {
            it.ignored = true;
            it.quarl = false;
          } else if (name == "template" && in_use_ && !it.ignored) {
            it.quarl = true;
          }
        }
        if (HasAttr(n, codes.quarl_root)) {
          it.quarl = true;
          it.ignored = false;
          auto words = base::Fields(Attr(n, "plugins"));
          it.grid = std::find(words.begin(), words.end(), "grid") != words.end();
        }
        Element(n, name, it.quarl);
        if (n->IsHtml("noscript")) continue;
      }
      kids.clear();
      ForChildren(n, [&](const html::Node* c) { kids.push_back(c); });
      for (auto k = kids.rbegin(); k != kids.rend(); ++k) stack.push_back({*k, it.quarl, it.grid, it.ignored});
    }
  }

  void ExecAttrs() {
    std::unordered_map<std::string, std::vector<size_t>> by_name;
    for (size_t i = 0; i < non_code_.size(); ++i) by_name[non_code_[i].name].push_back(i);
    std::deque<std::string> queue;
    std::unordered_set<std::string> queued;
    auto search = [&](std::string_view text) {
      re2::StringPiece in(text.data(), text.size());
      std::string a, b, c, d;
      while (re2::RE2::FindAndConsume(&in, ExecPattern(), &a, &b, &c, &d)) {
        std::string name = base::ToLower(!a.empty() ? a : !b.empty() ? b : !c.empty() ? c : d);
        if (queued.insert(name).second) queue.push_back(name);
        a.clear(), b.clear(), c.clear(), d.clear();
      }
    };
    for (const std::string& t : code_texts_) search(t);
    while (!queue.empty()) {
      std::string name = std::move(queue.front());
      queue.pop_front();
      auto f = by_name.find(name);
      if (f == by_name.end()) continue;
      for (size_t i : f->second) {
        const AttrRef& r = non_code_[i];
        Add({"attr", r.tag, r.name, r.value});
        search(r.value);
      }
    }
  }

  void Finish() {
    std::vector<std::string> parts(seen_.begin(), seen_.end());  // std::set: byte order
    base::Sha256Hasher h;
    h.Update(Encode({"wisp-codeset-v2"}));
    for (const std::string& p : parts) {
      h.Update(std::to_string(p.size()));
      h.Update(":");
      h.Update(p);
      h.Update(",");
    }
    set_.HashV2 = h.FinalHex();
    set_.PartsV2 = static_cast<int>(parts.size());
    set_.UnpinnedV2 = std::move(unpinned_);
  }


 private:
  void Add(Fields f) {
    std::string enc = Encode(f);
    if (readable_ != nullptr && !seen_.contains(enc)) readable_->push_back(std::move(f));
    seen_.insert(std::move(enc));
  }

  static Attrs EditModeAttrs(const html::Node* el, std::string_view name) {
    Attrs attrs = SortedAttrs(el);
    bool changed = false;
    if (HasAttr(el, "editmode:onclick")) {
      for (auto& [k, v] : attrs) {
        if (k == "inert-onclick") k = "onclick", changed = true;
      }
    }
    if (el->ns() == html::Namespace::kHtml && (name == "script" || name == "link" || name == "style") &&
        HasAttr(el, "editmode:resource")) {
      changed = true;
      Attrs kept;
      for (auto& [k, v] : attrs) {
        if (k == "type") {
          std::string t = v.starts_with("inert/") ? v.substr(6) : v;
          if (t.empty() || (name == "script" && (t == "javascript" || t == "text/javascript"))) continue;
          kept.emplace_back(k, t);
        } else {
          kept.emplace_back(k, v);
        }
      }
      attrs = std::move(kept);
    }
    if (changed) {
      std::stable_sort(attrs.begin(), attrs.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    }
    return attrs;
  }

  void Element(const html::Node* el, const std::string& name, bool quarl) {
    const CodeList& codes = Codes();
    Attrs attrs = EditModeAttrs(el, name);
    auto whole = [&](std::string kind, std::string first) {
      Fields f{std::move(kind), std::move(first)};
      for (const auto& [k, v] : attrs) f.push_back(k), f.push_back(v);
      Add(std::move(f));
    };
    if (name == "script") {
      std::string text = TextContent(el);
      if (codes.IsDataScriptType(MediaType(Attr(el, "type")))) {
        Tools(text);
      } else {
        whole("script", text);
        code_texts_.push_back(text);
        ScriptSources(el, text, unpinned_);
      }
    } else if (codes.IsActiveTag(name) || (name == "meta" && HasAttr(el, "http-equiv")) ||
               ((name == "animate" || name == "set") &&
                base::Contains(base::ToLower(Attr(el, "attributename")), "href"))) {
      whole("tag", name);
    }
    for (const auto& [k, v] : attrs) {
      if (codes.CodeAttr(k, quarl) || IsScriptURL(v)) {
        Add({"attr", name, k, v});
        code_texts_.push_back(v);
      } else {
        non_code_.push_back({name, k, v});
      }
      if (k == "srcdoc") Embedded(v, depth_, unpinned_);
    }
  }

  // The decoded JSON of a data script, or nothing when it must count as code.
  static std::optional<json::Value> ReadData(std::string_view text) {
    static const re2::RE2 surrogate(R"(\\u[dD][89a-fA-F][0-9a-fA-F]{2})");
    if (re2::RE2::PartialMatch(text, surrogate)) return std::nullopt;
    json::ReadInfo info;
    auto v = json::ReadPrefix(text, {}, &info);
    if (!v) return std::nullopt;
    std::string_view rest = text.substr(std::min(info.offset, text.size()));
    std::string trimmed = base::TrimSpace(rest);
    if (!trimmed.empty() && trimmed[0] != '}' && trimmed[0] != ']') return std::nullopt;
    return std::move(*v);
  }

  void Tools(const std::string& text) {
    if (!base::Contains(text, "artifact") && !base::Contains(text, "\\u")) return;
    auto v = ReadData(text);
    if (!v) {
      Add({"data-script", text});
      code_texts_.push_back(text);
      return;
    }
    VisitTools(*v, true, depth_, unpinned_);
  }

  void VisitTools(const json::Value& root, bool parts, int depth, std::vector<std::string>& unpinned) {
    const CodeList& codes = Codes();
    std::vector<const json::Value*> stack{&root};
    while (!stack.empty()) {
      const json::Value* v = stack.back();
      stack.pop_back();
      if (v->IsObject()) {
        const json::Value* art = v->Find("artifact");
        if (art != nullptr && art->IsObject()) {
          Fields f{"tool"};
          for (const std::string& key : codes.tool_artifact_keys) {
            const json::Value* x = art->Find(key);
            std::string val = (x != nullptr && x->IsString()) ? x->string() : "";
            if (parts) code_texts_.push_back(val);
            if ((key == "html" || key == "fallbackHtml") && !val.empty()) Embedded(val, depth, unpinned);
            f.push_back(key);
            f.push_back(std::move(val));
          }
          if (parts) Add(std::move(f));
        }
        for (const auto& m : v->object()) stack.push_back(&m.value);
      } else if (v->IsArray()) {
        for (const json::Value& e : v->array()) stack.push_back(&e);
      }
    }
  }

  void ScriptSources(const html::Node* el, const std::string& text, std::vector<std::string>& unpinned) {
    bool any = false;
    bool pinned = el->ns() == html::Namespace::kHtml && HasValidIntegrity(Attr(el, "integrity"));
    if (pinned) return;
    for (std::string_view n : {"src", "href", "xlink:href"}) {
      if (!HasAttr(el, n)) continue;
      any = true;
      std::string s(Attr(el, n));
      if (!ExcusedSource(s)) unpinned.push_back(std::move(s));
    }
    if (any || text.empty()) return;
    std::string type = base::ToLower(base::TrimSpace(Attr(el, "type")));
    if (el->ns() == html::Namespace::kHtml && HasAttr(el, "editmode:resource") && type.starts_with("inert/")) {
      type = type.substr(6);
    }
    std::vector<std::string> specs;
    bool unparsed = false;
    if (type == "importmap") {
      specs = ScanImportMapSources(text);
    } else if (type == "module") {
      Specifiers s = ScanModuleSpecifiers(text, true);
      specs = std::move(s.specifiers);
      unparsed = !s.clean;
    } else if (IsClassicJSType(type)) {
      specs = ScanModuleSpecifiers(text, false).specifiers;
    }
    for (std::string& s : specs) {
      if (IsOutsideSource(s) && !ExcusedSource(s)) unpinned.push_back(std::move(s));
    }
    if (unparsed) unpinned.push_back("inline-module:unparsed");
  }

  // Follows an embedded document for its outside sources only.
  void Embedded(std::string_view text, int depth, std::vector<std::string>& unpinned) {
    if (depth >= kMaxDepth || text.empty()) return;
    auto doc = html::Parse(text);
    if (!doc) return;
    const CodeList& codes = Codes();
    std::vector<const html::Node*> stack{(*doc)->root()};
    std::vector<const html::Node*> kids;
    while (!stack.empty()) {
      const html::Node* n = stack.back();
      stack.pop_back();
      if (n->is_element()) {
        std::string name = ElementName(n);
        if (IsSignatureMeta(n, name) || n->IsHtml("noscript")) continue;
        if (name == "script") {
          std::string t = TextContent(n);
          if (codes.IsDataScriptType(MediaType(Attr(n, "type")))) {
            if (depth + 1 < kMaxDepth && (base::Contains(t, "artifact") || base::Contains(t, "\\u"))) {
              if (auto v = ReadData(t)) VisitTools(*v, false, depth + 1, unpinned);
            }
          } else {
            ScriptSources(n, t, unpinned);
          }
        }
        for (const html::Attribute& a : n->attributes()) {
          if (AttrName(a) == "srcdoc") Embedded(a.value, depth + 1, unpinned);
        }
      }
      kids.clear();
      ForChildren(n, [&](const html::Node* c) { kids.push_back(c); });
      for (auto k = kids.rbegin(); k != kids.rend(); ++k) stack.push_back(*k);
    }
  }

  Set& set_;
  std::vector<Fields>* readable_;
  bool in_use_ = false, mount_ = false;
  const int depth_ = 0;  // the page itself; embedded documents go one deeper
  std::set<std::string> seen_;
  std::vector<std::string> unpinned_;
  std::vector<std::string> code_texts_;
  std::vector<AttrRef> non_code_;
};

}  // namespace

void SecondForm(const html::Node* root, Set& set, std::vector<Fields>* readable) {
  Walker w(set, readable);
  w.FindQuarl(root);
  w.Walk(root);
  w.ExecAttrs();
  w.Finish();
}

}  // namespace fernwick::codeset
