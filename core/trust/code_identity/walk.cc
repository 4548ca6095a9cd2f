#include "core/trust/code_identity/walk.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <deque>
#include <optional>
#include <unordered_map>

#include "core/trust/code_identity/code_list.h"
#include "core/trust/code_identity/scanner.h"
#include "lib/base/crypto.h"
#include "lib/base/strings.h"
#include "lib/html/lean.h"
#include "lib/http/url.h"
#include "lib/json/reader.h"

namespace fernwick::codeset {

namespace {

constexpr int kMaxDepth = 4;  // embedded documents followed below the page
constexpr std::string_view kFirstActive[] = {"iframe", "frame", "object", "embed", "base", "link"};

using View = std::pair<std::string_view, std::string_view>;

bool Has(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

bool FirstFormCodeAttr(std::string_view name) {
  if (name.empty()) return false;
  switch (name[0]) {
    case 'o': return name.starts_with("on");
    case 'h': return name.starts_with("hx-");
    case 'x': return name.starts_with("x-");
    case '@':
    case ':': return true;
    case 'v': return name.starts_with("v-");
    case 's': return name == "srcdoc";
    case 'd':
      for (std::string_view p : {"data-hx-", "data-init", "data-effect", "data-on-", "data-on:"}) {
        if (name.starts_with(p)) return true;
      }
      return false;
    default: return false;
  }
}

bool IsFirstActive(std::string_view name) {
  return std::find(std::begin(kFirstActive), std::end(kFirstActive), name) != std::end(kFirstActive);
}

// The attribute names an element's own rules look at, found in one pass.
struct Marks {
  bool quarl = false, quarl_ignore = false, grid = false, http_equiv = false;
  bool editmode_onclick = false, editmode_resource = false;
  std::string_view plugins, type, attributename, integrity;
};

// views: an element's attributes by name.
Marks MarksOf(const std::vector<View>& views, const CodeList& codes) {
  Marks m;
  for (const auto& [n, value] : views) {
    if (n.empty()) continue;
    switch (n[0]) {
      case 'q': m.quarl_ignore = m.quarl_ignore || n == "quarl-ignore"; break;
      case 'g': m.grid = m.grid || n == "grid"; break;
      case 'h': m.http_equiv = m.http_equiv || n == "http-equiv"; break;
      case 'e':
        if (n == "editmode:onclick") m.editmode_onclick = true;
        else if (n == "editmode:resource") m.editmode_resource = true;
        break;
      case 'p':
        if (n == "plugins" && m.plugins.data() == nullptr) m.plugins = value;
        break;
      case 't':
        if (n == "type" && m.type.data() == nullptr) m.type = value;
        break;
      case 'a':
        if (n == "attributename" && m.attributename.data() == nullptr) m.attributename = value;
        break;
      case 'i':
        if (n == "integrity" && m.integrity.data() == nullptr) m.integrity = value;
        break;
      default: break;
    }
    if (n == codes.quarl_root) m.quarl = true;
  }
  return m;
}

// An element's attributes by name; lowered names are kept in store. In a
// plain tree (built from the tokens alone) every name is written lower-case
// without a namespace already.
void ViewsOf(const html::Node* el, std::vector<View>& views, std::deque<std::string>& store, bool plain = false) {
  views.clear();
  if (plain) {
    for (const html::Attribute& a : el->attributes()) views.emplace_back(a.key, a.value);
    return;
  }
  for (const html::Attribute& a : el->attributes()) {
    std::string buf;
    std::string_view n = NameOf(a, buf);
    if (n.data() == buf.data()) {
      store.push_back(std::move(buf));
      n = store.back();
    }
    views.emplace_back(n, a.value);
  }
}

Marks MarksOf(const html::Node* el, const CodeList& codes) {
  std::vector<View> views;
  std::deque<std::string> store;
  ViewsOf(el, views, store);
  return MarksOf(views, codes);
}

bool AimsAtHref(std::string_view name, const Marks& m) {
  return (name == "animate" || name == "set") && Has(base::ToLower(m.attributename), "href");
}

Flags ApplyMarks(const html::Node* el, std::string_view name, const Marks& m, Flags f, bool quarl_in_use) {
  if (el->ns() == html::Namespace::kHtml) {
    if (m.quarl_ignore) {
      f.ignored = true;
      f.quarl = false;
    } else if (name == "table" && m.grid && f.grid && !m.quarl) {
      f.ignored = true;
      f.quarl = false;
    } else if (name == "template" && quarl_in_use && !f.ignored) {
      f.quarl = true;
    }
  }
  if (m.quarl) {
    f.quarl = true;
    f.ignored = false;
    auto words = base::Fields(m.plugins);
    f.grid = std::find(words.begin(), words.end(), "grid") != words.end();
  }
  return f;
}

// Sorts an element's attributes by name, keeping equal names in place: an
// insertion sort, since elements hold few attributes.
void SortByName(std::vector<View>& views) {
  for (size_t i = 1; i < views.size(); ++i) {
    View v = views[i];
    size_t j = i;
    for (; j > 0 && v.first < views[j - 1].first; --j) views[j] = views[j - 1];
    views[j] = v;
  }
}

// Pushes the children of n (template contents first) so that they pop in
// document order.
template <typename Item, typename Make>
void PushChildren(std::vector<Item>& stack, const html::Node* n, Make&& make) {
  size_t at = stack.size();
  ForChildren(n, [&](const html::Node* c) { stack.push_back(make(c)); });
  std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(at), stack.end());
}

const re2::RE2& ExecPattern() {
  static const re2::RE2 re(
      R"re(\.\s*exec\s*(?:\?\.|\.)\s*([A-Za-z_$][A-Za-z0-9_$]*)|\.\s*exec\s*(?:\?\.)?\s*\[\s*(?:'([^'\\]+)'|"([^"\\]+)"|`([^`\\$]+)`)\s*\])re");
  return re;
}

// Calls found(name) for each `.exec` reference in text, lower-cased.
template <typename Found>
void ExecRefs(std::string_view text, Found&& found) {
  if (!Has(text, "exec")) return;
  re2::StringPiece in(text.data(), text.size());
  std::string a, b, c, d;
  while (re2::RE2::FindAndConsume(&in, ExecPattern(), &a, &b, &c, &d)) {
    found(base::ToLower(!a.empty() ? a : !b.empty() ? b : !c.empty() ? c : d));
    a.clear(), b.clear(), c.clear(), d.clear();
  }
}

// The decoded JSON of a data script, or nothing when it must count as code.
std::optional<json::Value> ReadData(std::string_view text) {
  static const re2::RE2 surrogate(R"(\\u[dD][89a-fA-F][0-9a-fA-F]{2})");
  if (re2::RE2::PartialMatch(text, surrogate)) return std::nullopt;
  json::ReadInfo info;
  auto v = json::ReadPrefix(text, {}, &info);
  if (!v) return std::nullopt;
  std::string_view rest = text.substr(std::min(info.offset, text.size()));
  size_t b = rest.find_first_not_of(" \t\n\r\f\v");
  if (b != std::string_view::npos && rest[b] != '}' && rest[b] != ']') return std::nullopt;
  return std::move(*v);
}

bool MayHoldTools(std::string_view text) { return Has(text, "artifact") || Has(text, "\\u"); }

// Visits the artifact objects of a decoded data script: visit(artifact).
template <typename Visit>
void ForArtifacts(const json::Value& root, Visit&& visit) {
  std::vector<const json::Value*> stack{&root};
  while (!stack.empty()) {
    const json::Value* v = stack.back();
    stack.pop_back();
    if (v->IsObject()) {
      const json::Value* art = v->Find("artifact");
      if (art != nullptr && art->IsObject()) visit(*art);
      for (const auto& m : v->object()) stack.push_back(&m.value);
    } else if (v->IsArray()) {
      for (const json::Value& e : v->array()) stack.push_back(&e);
    }
  }
}

std::string ArtifactValue(const json::Value& art, std::string_view key) {
  const json::Value* x = art.Find(key);
  return (x != nullptr && x->IsString()) ? x->string() : "";
}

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
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
              c == '.';
    if (!ok) return false;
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
  if (Has(lower, "%2f") || Has(lower, "%5c")) return false;
  auto url = http::Parse(base::TrimSpace(source));
  if (!url || url->has_user || Has(url->path, "\\")) return false;
  std::string norm = url->scheme + "://" + base::ToLower(url->host) + CleanPath(url->path);
  return re2::RE2::PartialMatch(norm, *Codes().excused);
}

bool FromScriptHost(std::string_view source) {
  auto url = http::Parse(base::TrimSpace(source));
  if (!url || url->scheme != "https" || url->has_user || !url->Port().empty()) return false;
  if (url->host.ends_with(':')) return false;
  std::string host = base::ToLower(url->Hostname());
  return host == RuntimeHost() || host == kServiceHost;
}

// The first src, href and xlink:href of an element, in that order.
std::vector<std::string_view> SourcesOf(const html::Node* el) {
  std::string_view found[3];
  bool have[3] = {false, false, false};
  std::string buf;
  for (const html::Attribute& a : el->attributes()) {
    std::string_view n = NameOf(a, buf);
    int i = n == "src" ? 0 : n == "href" ? 1 : n == "xlink:href" ? 2 : -1;
    if (i >= 0 && !have[i]) have[i] = true, found[i] = a.value;
  }
  std::vector<std::string_view> out;
  for (int i = 0; i < 3; ++i) {
    if (have[i]) out.push_back(found[i]);
  }
  return out;
}

// The unpinned sources of a non-data script: its source attributes, or the
// imports of its inline text.
template <typename Add>
void ScriptSources(const html::Node* el, std::string_view text, const Marks& m, Add&& add) {
  if (el->ns() == html::Namespace::kHtml && HasValidIntegrity(m.integrity)) return;
  std::vector<std::string_view> sources = SourcesOf(el);
  for (std::string_view s : sources) {
    if (!ExcusedSource(s)) add(std::string(s));
  }
  if (!sources.empty() || text.empty()) return;
  std::string type = base::ToLower(base::TrimSpace(m.type));
  if (el->ns() == html::Namespace::kHtml && m.editmode_resource && type.starts_with("inert/")) type = type.substr(6);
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
    if (IsOutsideSource(s) && !ExcusedSource(s)) add(std::move(s));
  }
  if (unparsed) add("inline-module:unparsed");
}

// Follows an embedded document for its unpinned sources only.
template <typename Add>
void Embedded(std::string_view text, int depth, Add& add) {
  if (depth >= kMaxDepth || text.empty()) return;
  auto doc = html::ParseLean(text);
  if (!doc) return;
  const CodeList& codes = Codes();
  std::vector<const html::Node*> stack{(*doc)->root()};
  std::string name_buf, text_buf, attr_buf;
  while (!stack.empty()) {
    const html::Node* n = stack.back();
    stack.pop_back();
    if (n->is_element()) {
      std::string_view name = NameOf(n, name_buf);
      if (IsSignatureMeta(n, name) || n->IsHtml("noscript")) continue;
      if (name == "script") {
        Marks m = MarksOf(n, codes);
        std::string_view t = TextOf(n, text_buf);
        if (codes.IsDataScriptType(MediaType(m.type))) {
          if (depth + 1 < kMaxDepth && MayHoldTools(t)) {
            if (auto v = ReadData(t)) {
              ForArtifacts(*v, [&](const json::Value& art) {
                for (std::string_view key : {"html", "fallbackHtml"}) Embedded(ArtifactValue(art, key), depth + 1, add);
              });
            }
          }
        } else {
          ScriptSources(n, t, m, add);
        }
      }
      for (const html::Attribute& a : n->attributes()) {
        if (NameOf(a, attr_buf) == "srcdoc") Embedded(a.value, depth + 1, add);
      }
    }
    PushChildren(stack, n, [](const html::Node* c) { return c; });
  }
}

// Appends one field's framing in one step: most fields are a few bytes, and
// every code attribute of a page frames several.
void AppendField(std::string& out, std::string_view f) {
  char digits[24];
  auto r = std::to_chars(digits, digits + sizeof digits, f.size());
  size_t n = static_cast<size_t>(r.ptr - digits);
  size_t old = out.size();
  size_t size = old + n + f.size() + 2;
  out.resize_and_overwrite(size, [&](char* p, size_t) {
    p += old;
    std::memcpy(p, digits, n);
    p += n;
    *p++ = ':';
    if (!f.empty()) std::memcpy(p, f.data(), f.size());
    p[f.size()] = ',';
    return size;
  });
}

// Builds one part's framing, and its fields when asked.
class PartBuilder {
 public:
  void Start(bool keep_fields) {
    encoded_.clear();
    keep_ = keep_fields;
    fields_.clear();
  }
  void Add(std::string_view f) {
    AppendField(encoded_, f);
    if (keep_) fields_.emplace_back(f);
  }
  const std::string& encoded() const { return encoded_; }
  Fields* fields() { return keep_ ? &fields_ : nullptr; }

 private:
  std::string encoded_;
  bool keep_ = false;
  Fields fields_;
};

// The three ways the whole page can decide the Quarl flags: Quarl not in
// use, in use without a mount, mounted. Until a walk has seen the whole page
// it keeps the flags of each; an attribute whose being code hangs on them
// waits for the end of the walk.
constexpr int kScenarios = 3;
using Flags3 = std::array<Flags, kScenarios>;

int ScenarioOf(bool in_use, bool mount) { return mount ? 2 : in_use ? 1 : 0; }

Flags3 Apply3(const html::Node* el, std::string_view name, const Marks& m, const Flags3& above) {
  Flags3 out;
  for (int s = 0; s < kScenarios; ++s) out[s] = ApplyMarks(el, name, m, above[s], s >= 1);
  return out;
}

class Walker {
 public:
  // known: the page's facts, or null to find them on the way (into found).
  // sink: where second-form parts go (null: none are built). first: the
  // first form, when wanted. no_quarl (when known is null): the page is
  // known to use no Quarl, so only its `.exec` names are found on the way.
  Walker(const Facts* known, Facts* found, PartSink* sink, Set* first, bool no_quarl = false)
      : known_(known),
        found_(found),
        sink_(sink),
        first_(first),
        codes_(Codes()),
        readable_(sink != nullptr && sink->Readable()),
        fixed_(known != nullptr || no_quarl),
        scenario_(known != nullptr ? ScenarioOf(known->quarl_in_use, known->quarl_mount) : 0) {}

  // plain: node's tree is as the parser built it from plain markup, so its
  // names are lower-case already.
  void Run(const html::Node* node, Flags above, const std::function<bool(const html::Node*)>& skip,
           bool plain = false) {
    plain_ = plain;
    Flags3 start;
    if (fixed_) start.fill(above);
    else start = {Flags{}, Flags{}, Flags{true, false, false}};
    has_skip_ = static_cast<bool>(skip);
    skip_ = &skip;
    WalkElements(node, Below{start, false}, [&](const html::Node* n, Below& b) { return Visit(n, b.flags, b.in_head); });
    if (known_ == nullptr) Settle();
    Finish();
  }

 private:
  // What comes down the tree.
  struct Below {
    Flags3 flags;
    bool in_head;
  };

  // Reads node n with the flags above it (then below it); true when its
  // children are to be walked.
  bool Visit(const html::Node* n, Flags3& flags, bool& in_head) {
    if (has_skip_ && (*skip_)(n)) return false;
    if (!n->is_element()) return true;
    std::string_view name = plain_ ? std::string_view(n->tag()) : NameOf(n, name_buf_);
    if (IsSignatureMeta(n, name)) {
      if (first_ != nullptr && in_head) first_->Signatures.emplace_back(Attr(n, "content"));
      return false;
    }
    ViewsOf(n, views_, lowered_, plain_);
    Marks m = MarksOf(views_, codes_);
    if (m.quarl) in_use_ = true;
    if (fixed_) flags.fill(ApplyMarks(n, name, m, flags[scenario_], scenario_ >= 1));
    else flags = Apply3(n, name, m, flags);
    bool html = n->ns() == html::Namespace::kHtml;
    bool noscript = html && name == "noscript";
    Element(n, name, m, flags, first_ != nullptr && !noscript);
    if (noscript) return false;
    if (html && name == "head") in_head = true;
    return true;
  }

  struct Held {  // an attribute that is not code (yet), kept under its name
    const html::Node* el;
    std::string_view value;
  };
  struct Pending {  // an attribute whose being code hangs on the whole page
    const html::Node* el;
    std::string_view name, value;
    unsigned mask;  // the scenarios in which it is code
  };
  struct LatePart {
    const html::Node* el;
    Fields fields;
  };
  struct NameMemo {
    std::string_view name;  // a view into the tree or lowered_
    uint8_t bits = 0;
    bool set = false;
    uint32_t id = kNoId;  // its list in held_, once it has one
  };
  static constexpr uint32_t kNoId = UINT32_MAX;

  // How an attribute stands: code, not code, or code only in some scenarios.
  struct Judged {
    bool code = false;
    unsigned mask = 0;  // when neither code nor plainly not: the scenarios where it is
  };

  // What a name alone says, remembered per name: pages repeat few names.
  enum : uint8_t { kCodeName = 1, kQuarlName = 2, kFirstCodeName = 4 };
  NameMemo& Memo(std::string_view k) {
    uint32_t h = 2166136261u;
    for (char c : k) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    NameMemo& slot = memo_[h % memo_.size()];
    if (slot.set && slot.name == k) return slot;
    uint8_t bits = (codes_.CodeAttr(k, false) ? kCodeName : 0) | (codes_.IsQuarlAttr(k) ? kQuarlName : 0) |
                   (FirstFormCodeAttr(k) ? kFirstCodeName : 0);
    slot = NameMemo{k, bits, true, kNoId};
    return slot;
  }
  uint8_t NameBits(std::string_view k) { return Memo(k).bits; }

  // What a tag name alone says, remembered per name.
  enum : uint8_t { kScriptTag = 1, kActiveTag = 2, kFirstActiveTag = 4, kMetaTag = 8, kAnimateTag = 16 };
  struct TagMemo {
    std::string name;
    uint8_t bits = 0;
    bool set = false;
  };
  uint8_t TagBits(std::string_view name) {
    uint32_t h = 2166136261u;
    for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    TagMemo& slot = tags_[h % tags_.size()];
    if (slot.set && slot.name == name) return slot.bits;
    uint8_t bits = (name == "script" ? kScriptTag : 0) | (codes_.IsActiveTag(name) ? kActiveTag : 0) |
                   (IsFirstActive(name) ? kFirstActiveTag : 0) | (name == "meta" ? kMetaTag : 0) |
                   (name == "animate" || name == "set" ? kAnimateTag : 0);
    slot.name.assign(name);
    slot.bits = bits;
    slot.set = true;
    return bits;
  }

  Judged Judge(std::string_view k, std::string_view v, const Flags3& flags) { return Judge(NameBits(k), v, flags); }
  Judged Judge(uint8_t bits, std::string_view v, const Flags3& flags) {
    if ((bits & kCodeName) != 0 || IsScriptURL(v)) return {true, 0};
    if ((bits & kQuarlName) == 0) return {};
    if (fixed_) return {flags[scenario_].quarl, 0};
    unsigned mask = 0;
    for (int s = 0; s < kScenarios; ++s) mask |= flags[s].quarl ? 1u << s : 0;
    if (mask == (1u << kScenarios) - 1) return {true, 0};
    return {false, mask};
  }

  // views_ holds the element's attributes.
  void Element(const html::Node* el, std::string_view name, const Marks& m, const Flags3& flags, bool first) {
    uint8_t tag = TagBits(name);
    bool is_script = (tag & kScriptTag) != 0;
    bool by_marks = ((tag & kMetaTag) != 0 && m.http_equiv) || ((tag & kAnimateTag) != 0 && AimsAtHref(name, m));
    bool whole2 = is_script || (tag & kActiveTag) != 0 || by_marks;
    bool whole1 = first && (is_script || (tag & kFirstActiveTag) != 0 || by_marks);
    bool any = whole1 || whole2;
    slots_.clear();
    for (const auto& [k, v] : views_) {
      if (any) break;
      NameMemo& slot = Memo(k);
      slots_.push_back(&slot);
      Judged j = Judge(slot.bits, v, flags);
      any = j.code || j.mask != 0 || (known_ != nullptr && known_->Reached(k)) ||
            (first && (slot.bits & kFirstCodeName) != 0);
    }
    std::string_view text;
    if (is_script) {
      text = TextOf(el, text_buf_);
      if (known_ == nullptr && Has(text, "Quarl.mount")) in_use_ = mount_ = true;
    }
    if (!any) {
      // Nothing here is code; what the page's code reaches is known at the end.
      if (known_ == nullptr) {
        // (A later name of the element may have taken an earlier one's memo.)
        for (size_t i = 0; i < views_.size(); ++i) {
          auto [k, v] = views_[i];
          Hold(el, slots_[i]->name == k ? *slots_[i] : Memo(k), k, v);
        }
      }
      return;
    }
    SortByName(views_);
    if (first) FirstForm(el, name, m, text);
    SecondForm(el, name, m, flags, text, whole2);
  }

  // Keeps an attribute that is not code, for the `.exec` references found later.
  // They are kept by name: only the names that `.exec` reaches are read again.
  void Hold(const html::Node* el, std::string_view k, std::string_view v) { Hold(el, Memo(k), k, v); }
  void Hold(const html::Node* el, NameMemo& slot, std::string_view k, std::string_view v) {
    if (slot.id == kNoId) {
      auto [at, added] = held_ids_.try_emplace(k, static_cast<uint32_t>(held_.size()));
      if (added) held_.emplace_back();
      slot.id = at->second;
    }
    held_[slot.id].push_back(Held{el, v});
  }
  // The attributes named name that are not code.
  const std::vector<Held>* HeldNamed(std::string_view name) const {
    auto at = held_ids_.find(name);
    return at == held_ids_.end() ? nullptr : &held_[at->second];
  }

  void FirstForm(const html::Node* el, std::string_view name, const Marks& m, std::string_view text) {
    auto whole = [&](std::string_view kind, std::string_view head) {
      builder_.Start(false);
      builder_.Add(kind);
      builder_.Add(head);
      for (const auto& [k, v] : views_) builder_.Add(k), builder_.Add(v);
      Hash(builder_.encoded());
    };
    if (name == "script") {
      std::string media = MediaType(m.type);
      if (media != "application/json" && media != "application/ld+json") {
        whole("script", text);
        FirstSources(el, m);
      }
    } else if (IsFirstActive(name) || (name == "meta" && m.http_equiv) || AimsAtHref(name, m)) {
      whole("tag", name);
    }
    for (const auto& [k, v] : views_) {
      if (!FirstFormCodeAttr(k) && !IsScriptURL(v)) continue;
      builder_.Start(false);
      for (std::string_view f : {std::string_view("attr"), name, k, v}) builder_.Add(f);
      Hash(builder_.encoded());
    }
  }

  // Frames a first-form part into the hash (through a buffer: many parts are small).
  void Hash(const std::string& part) {
    if (!started_) {
      hashing_ = "15:wisp-codeset-v1,";
      started_ = true;
    }
    AppendField(hashing_, part);
    if (hashing_.size() >= 64 * 1024) {
      hasher_.Update(hashing_);
      hashing_.clear();
    }
    ++first_->Parts;
  }

  void FirstSources(const html::Node* el, const Marks& m) {
    bool pinned = el->ns() == html::Namespace::kHtml && HasValidIntegrity(m.integrity);
    for (std::string_view s : SourcesOf(el)) {
      if (pinned) first_->Pinned.emplace_back(s);
      else if (FromScriptHost(s)) first_->Excused.emplace_back(s);
      else first_->Unpinned.emplace_back(s);
    }
  }

  // The edit-mode view: a page saved while being edited keeps the identity
  // of its live form.
  void EditModeView(const html::Node* el, std::string_view name, const Marks& m) {
    bool changed = false;
    if (m.editmode_onclick) {
      for (auto& [k, v] : views_) {
        if (k == "inert-onclick") k = "onclick", changed = true;
      }
    }
    if (el->ns() == html::Namespace::kHtml && (name == "script" || name == "link" || name == "style") &&
        m.editmode_resource) {
      changed = true;
      std::vector<View> kept;
      for (auto& [k, v] : views_) {
        if (k != "type") {
          kept.emplace_back(k, v);
          continue;
        }
        std::string_view t = v.starts_with("inert/") ? v.substr(6) : v;
        if (t.empty() || (name == "script" && (t == "javascript" || t == "text/javascript"))) continue;
        kept.emplace_back(k, t);
      }
      views_ = std::move(kept);
    }
    if (changed) SortByName(views_);
  }

  // The page's code: a part for the sink, and a text for `.exec` references.
  void Code(const html::Node* el, std::string_view text) {
    if (sink_ != nullptr) sink_->Part(el, builder_.encoded(), builder_.fields());
    if (known_ == nullptr) ExecRefs(text, [&](std::string name) { Found(std::move(name)); });
  }

  void AttrPart(const html::Node* el, std::string_view tag, std::string_view k, std::string_view v) {
    builder_.Start(readable_);
    for (std::string_view f : {std::string_view("attr"), tag, k, v}) builder_.Add(f);
    Code(el, v);
  }

  void Unpinned(const html::Node* el, std::string s) {
    if (sink_ != nullptr) sink_->Unpinned(el, std::move(s));
  }

  void SecondForm(const html::Node* el, std::string_view name, const Marks& m, const Flags3& flags,
                  std::string_view text, bool whole) {
    EditModeView(el, name, m);
    auto add_whole = [&](std::string_view kind, std::string_view head) {
      builder_.Start(readable_);
      builder_.Add(kind);
      builder_.Add(head);
      for (const auto& [k, v] : views_) builder_.Add(k), builder_.Add(v);
      Code(el, text);
    };
    auto unpinned = [&](std::string s) { Unpinned(el, std::move(s)); };
    if (name == "script") {
      if (codes_.IsDataScriptType(MediaType(m.type))) {
        Tools(el, text);
      } else {
        add_whole("script", text);
        if (sink_ != nullptr) ScriptSources(el, text, m, unpinned);
      }
    } else if (whole) {
      builder_.Start(readable_);
      builder_.Add("tag");
      builder_.Add(name);
      for (const auto& [k, v] : views_) builder_.Add(k), builder_.Add(v);
      if (sink_ != nullptr) sink_->Part(el, builder_.encoded(), builder_.fields());
    }
    for (const auto& [k, v] : views_) {
      Judged j = Judge(k, v, flags);
      if (j.code) {
        AttrPart(el, name, k, v);
      } else if (j.mask != 0) {
        pending_.push_back(Pending{el, k, v, j.mask});
      } else if (known_ == nullptr) {
        Hold(el, k, v);
      } else if (known_->Reached(k)) {
        if (readable_) {
          auto rank = std::find(known_->exec_names.begin(), known_->exec_names.end(), k) - known_->exec_names.begin();
          late_.emplace_back(rank, LatePart{el, Fields{"attr", std::string(name), std::string(k), std::string(v)}});
        } else {
          AttrPart(el, name, k, v);
        }
      }
      if (k == "srcdoc" && sink_ != nullptr) Embedded(v, 0, unpinned);
    }
  }

  void Tools(const html::Node* el, std::string_view text) {
    if (!MayHoldTools(text)) return;
    auto v = ReadData(text);
    if (!v) {
      builder_.Start(readable_);
      builder_.Add("data-script");
      builder_.Add(text);
      Code(el, text);
      return;
    }
    auto unpinned = [&](std::string s) { Unpinned(el, std::move(s)); };
    ForArtifacts(*v, [&](const json::Value& art) {
      builder_.Start(readable_);
      builder_.Add("tool");
      for (const std::string& key : codes_.tool_artifact_keys) {
        std::string val = ArtifactValue(art, key);
        if ((key == "html" || key == "fallbackHtml") && !val.empty() && sink_ != nullptr) Embedded(val, 0, unpinned);
        if (known_ == nullptr) ExecRefs(val, [&](std::string name) { Found(std::move(name)); });
        builder_.Add(key);
        builder_.Add(val);
      }
      if (sink_ != nullptr) sink_->Part(el, builder_.encoded(), builder_.fields());
    });
  }

  void Found(std::string name) {
    if (queued_.insert(name).second) queue_.push_back(std::move(name));
  }

  // At the end of a walk that finds the facts: settles the attributes that
  // waited for them, follows `.exec` references through the attributes
  // that are not code, and adds those reached.
  void Settle() {
    int s = ScenarioOf(in_use_, mount_);
    std::string tag_buf;
    for (const Pending& p : pending_) {
      if ((p.mask >> s) & 1u) AttrPart(p.el, NameOf(p.el, tag_buf), p.name, p.value);
      else Hold(p.el, p.name, p.value);
    }
    for (size_t i = 0; i < queue_.size(); ++i) {
      const std::vector<Held>* named = HeldNamed(queue_[i]);
      if (named == nullptr) continue;
      for (const Held& h : *named) ExecRefs(h.value, [&](std::string name) { Found(std::move(name)); });
    }
    found_->quarl_in_use = in_use_;
    found_->quarl_mount = mount_;
    found_->exec_names = std::move(queue_);
    for (const std::string& name : found_->exec_names) found_->exec_set.insert(name);
    if (sink_ == nullptr) return;
    for (std::string_view name : found_->exec_names) {
      const std::vector<Held>* named = HeldNamed(name);
      if (named == nullptr) continue;
      for (const Held& h : *named) {
        builder_.Start(false);
        for (std::string_view f : {std::string_view("attr"), NameOf(h.el, tag_buf), name, h.value}) builder_.Add(f);
        sink_->Part(h.el, builder_.encoded(), nullptr);
      }
    }
  }

  // Readable parts reached through `.exec` come after the walk, by name in
  // order of discovery, then in document order, as they were found.
  void Finish() {
    std::stable_sort(late_.begin(), late_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [rank, part] : late_) {
      builder_.Start(true);
      for (const std::string& f : part.fields) builder_.Add(f);
      sink_->Part(part.el, builder_.encoded(), builder_.fields());
    }
    late_.clear();
    if (first_ != nullptr) {
      if (!started_) hashing_ = "15:wisp-codeset-v1,";
      hasher_.Update(hashing_);
      first_->Hash = hasher_.FinalHex();
    }
  }

  const Facts* known_;
  Facts* found_;
  PartSink* sink_;
  Set* first_;
  const CodeList& codes_;
  const bool readable_;
  const bool fixed_;  // the Quarl flags of one scenario, scenario_, hold (known_, or no Quarl)
  const int scenario_;
  bool plain_ = false;  // the tree's names are lower-case already
  bool has_skip_ = false;
  const std::function<bool(const html::Node*)>* skip_ = nullptr;
  std::string name_buf_;
  std::vector<View> views_;
  std::deque<std::string> lowered_;  // names that had to be lowered; a deque keeps them in place for the walk
  std::string text_buf_;
  std::array<NameMemo, 509> memo_{};
  std::vector<NameMemo*> slots_;  // the memo of each of views_, while judging an element
  std::array<TagMemo, 509> tags_{};
  PartBuilder builder_;
  base::Sha256Hasher hasher_;
  std::string hashing_;  // framed first-form parts not yet hashed
  bool started_ = false;
  std::vector<std::pair<std::ptrdiff_t, LatePart>> late_;
  // Finding the facts.
  bool in_use_ = false, mount_ = false;
  std::vector<std::string> queue_;
  std::unordered_set<std::string> queued_;
  std::vector<std::vector<Held>> held_;  // by name
  std::unordered_map<std::string_view, uint32_t> held_ids_;
  std::vector<Pending> pending_;
};

}  // namespace

const html::Node* Up(const html::Node* n) {
  const html::Node* p = n->parent();
  if (p != nullptr && p->type() == html::NodeType::kFragment && p->template_host() != nullptr) return p->template_host();
  return p;
}

Flags Apply(const html::Node* el, std::string_view name, Flags above, const Facts& facts) {
  return ApplyMarks(el, name, MarksOf(el, Codes()), above, facts.quarl_in_use);
}

void FindFacts(const html::Node* root, Facts& facts) {
  // A light look first: whether Quarl is in use or mounted, and whether any
  // text that could be code mentions "exec" at all (a tool artifact may
  // spell it with \u escapes). Most pages stop here.
  const CodeList& codes = Codes();
  std::string name_buf, text_buf;
  bool maybe_exec = false;
  std::vector<const html::Node*> stack{root};
  while (!stack.empty()) {
    const html::Node* n = stack.back();
    stack.pop_back();
    if (n->is_element()) {
      for (const html::Attribute& a : n->attributes()) {
        if (!facts.quarl_in_use && NameOf(a, name_buf) == codes.quarl_root) facts.quarl_in_use = true;
        if (!maybe_exec && Has(a.value, "exec")) maybe_exec = true;
      }
      if (NameOf(n, name_buf) == "script") {
        std::string_view text = TextOf(n, text_buf);
        if (Has(text, "Quarl.mount")) facts.quarl_in_use = facts.quarl_mount = true;
        if (Has(text, "exec") || Has(text, "\\u")) maybe_exec = true;
      }
    }
    ForChildren(n, [&](const html::Node* c) {
      if (c->is_element()) stack.push_back(c);
    });
  }
  if (!maybe_exec) return;
  Facts found;
  Walker w(nullptr, &found, nullptr, nullptr);
  w.Run(root, Flags{}, {});
  facts.quarl_in_use = found.quarl_in_use;
  facts.quarl_mount = found.quarl_mount;
  facts.exec_names = std::move(found.exec_names);
  for (const std::string& name : facts.exec_names) facts.exec_set.insert(name);
}

void Walk(const html::Node* node, Flags above, const Facts& facts, PartSink& sink, Set* first,
          const std::function<bool(const html::Node*)>& skip) {
  Walker w(&facts, nullptr, &sink, first);
  w.Run(node, above, skip);
}

bool MaySpellQuarl(std::string_view source) {
  // Attribute names and script texts spell letters as themselves; only the
  // text of a foreign script (in SVG) may spell them as references, numeric
  // ones (the one named reference that gives letters gives "fj").
  if (source.find("&#") != std::string_view::npos) return true;
  auto holds = [&](std::string_view word) {
    if (word.empty()) return true;
    char c = word[0];
    char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    for (char first : {lower, upper}) {
      for (size_t at = source.find(first); at != std::string_view::npos; at = source.find(first, at + 1)) {
        if (base::EqualFold(source.substr(at, word.size()), word)) return true;
      }
    }
    return false;
  };
  return holds(Codes().quarl_root) || holds("quarl");  // "quarl" for "Quarl.mount"
}

void WalkPage(const html::Node* root, std::string_view source, Facts& facts, PartSink& sink, Set* first) {
  Walker w(nullptr, &facts, &sink, first, !source.empty() && !MaySpellQuarl(source));
  // A page parsed for this walk alone: a plain tree holds its names as written.
  w.Run(root, Flags{}, {}, root->document() != nullptr && root->document()->plain());
}

}  // namespace fernwick::codeset
