// For tests: generated pages and selectors, and a plain reference matcher to
// check the selector engine against.
//
// The generator draws from a Source: a fixed-seed sequence for unit and
// differential tests, or a fuzzer's bytes. Pages are well-formed markup (so
// any HTML parser builds the same tree) of nested blocks, lists, inline
// elements, SVG and MathML, with few tag names, ids, classes and attribute
// values in mixed case, so that selectors hit often. A selector is built as a
// small tree (RefList) and written out as text for the engine; the reference
// matcher reads the tree and follows the definitions literally: it walks
// every ancestor and sibling, counts positions one by one and answers :has()
// by trying every element of the document. It is slow and simple on purpose.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "lib/html/dom.h"

namespace html::testing {

// Random choices: a splitmix64 sequence, or the bytes of an input (zero once
// they run out).
class Source {
 public:
  explicit Source(uint64_t seed) : state_(seed) {}
  Source(const uint8_t* data, size_t size) : data_(data), size_(size), bytes_(true) {}

  uint32_t Below(uint32_t n) {
    if (n <= 1) return 0;
    if (bytes_) {
      uint32_t v = 0;
      for (uint32_t range = 1; range < n; range <<= 8) v = (v << 8) | (at_ < size_ ? data_[at_++] : 0);
      return v % n;
    }
    state_ += 0x9E3779B97F4A7C15ull;
    uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>((z ^ (z >> 31)) % n);
  }
  bool Chance(uint32_t percent) { return Below(100) < percent; }
  template <typename T, size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(N)];
  }

 private:
  uint64_t state_ = 0;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0, at_ = 0;
  bool bytes_ = false;
};

// ---- pages ----

inline constexpr std::string_view kGenIds[] = {"a", "b", "A", "c1", "x"};
inline constexpr std::string_view kGenClasses[] = {"k", "K", "m", "item", "Item", "n-1"};
inline constexpr std::string_view kGenValues[] = {"en", "EN", "en-US", "fr", "text", "Text", "x y", "a-b", "", "ab"};
inline constexpr std::string_view kGenAttrs[] = {"lang", "type", "dir", "rel", "title", "data-v", "method", "checked"};

class PageGen {
 public:
  explicit PageGen(Source* src) : src_(*src) {}

  std::string Page(size_t elements) {
    budget_ = elements;
    out_.clear();
    if (src_.Chance(85)) out_ += "<!DOCTYPE html>";
    out_ += "<html><head><title>t</title></head><body>";
    while (budget_ > 0) Block(0);
    out_ += "</body></html>";
    return out_;
  }

 private:
  void Attrs(bool foreign) {
    if (src_.Chance(40)) Attr("id", src_.Pick(kGenIds));
    if (src_.Chance(40)) {
      std::string cls(src_.Pick(kGenClasses));
      if (src_.Chance(30)) cls += " " + std::string(src_.Pick(kGenClasses));
      Attr("class", cls);
    }
    for (int i = 0, n = src_.Below(3); i < n; i++) Attr(src_.Pick(kGenAttrs), src_.Pick(kGenValues));
    if (foreign && src_.Chance(40)) Attr("viewBox", "0 0 1 1");
  }
  void Attr(std::string_view name, std::string_view value) {
    std::string key(name);
    if (std::find(seen_.begin(), seen_.end(), key) != seen_.end()) return;
    seen_.push_back(key);
    out_ += " " + key + "=\"" + std::string(value) + "\"";
  }
  void Open(std::string_view tag, bool foreign = false) {
    budget_ = budget_ > 0 ? budget_ - 1 : 0;
    seen_.clear();
    out_ += "<" + std::string(tag);
    Attrs(foreign);
    out_ += ">";
  }
  void Close(std::string_view tag) { out_ += "</" + std::string(tag) + ">"; }
  void Text() {
    if (src_.Chance(30)) out_ += "t";
  }

  void Block(int depth) {
    static constexpr std::string_view kBlocks[] = {"div", "section", "ul", "p", "svg", "math", "div"};
    std::string_view tag = depth > 8 ? "p" : src_.Pick(kBlocks);
    if (tag == "ul") {
      Open("ul");
      for (int i = 0, n = 1 + src_.Below(5); i < n && budget_ > 0; i++) {
        Open("li");
        if (src_.Chance(40)) {
          Block(depth + 1);
        } else {
          Inline(depth + 1);
        }
        Close("li");
      }
      Close("ul");
    } else if (tag == "p") {
      Open("p");
      for (int i = 0, n = src_.Below(4); i < n && budget_ > 0; i++) Inline(depth + 1);
      Text();
      Close("p");
    } else if (tag == "svg") {
      Open("svg", true);
      for (int i = 0, n = src_.Below(4); i < n && budget_ > 0; i++) Svg(depth + 1);
      Close("svg");
    } else if (tag == "math") {
      Open("math");
      for (int i = 0, n = 1 + src_.Below(3); i < n && budget_ > 0; i++) {
        static constexpr std::string_view kMath[] = {"mi", "mn", "mrow"};
        std::string_view m = src_.Pick(kMath);
        Open(m);
        out_ += "1";
        Close(m);
      }
      Close("math");
    } else {
      Open(tag);
      for (int i = 0, n = src_.Below(5); i < n && budget_ > 0; i++) {
        if (src_.Chance(60)) {
          Block(depth + 1);
        } else {
          Inline(depth + 1);
        }
      }
      Close(tag);
    }
  }
  void Inline(int depth) {
    static constexpr std::string_view kInline[] = {"span", "b", "em", "a", "span"};
    std::string_view tag = src_.Pick(kInline);
    if (tag == "a" && in_a_) tag = "span";
    Open(tag);
    bool was_in_a = in_a_;
    in_a_ = in_a_ || tag == "a";
    Text();
    if (depth < 10) {
      for (int i = 0, n = src_.Below(3); i < n && budget_ > 0; i++) Inline(depth + 1);
    }
    in_a_ = was_in_a;
    Close(tag);
  }
  void Svg(int depth) {
    static constexpr std::string_view kSvg[] = {"rect", "g", "foreignObject", "circle"};
    std::string_view tag = src_.Pick(kSvg);
    Open(tag, true);
    if (tag == "g" && depth < 10) {
      for (int i = 0, n = src_.Below(3); i < n && budget_ > 0; i++) Svg(depth + 1);
    } else if (tag == "foreignObject") {
      Inline(depth + 1);
    }
    Close(tag);
  }

  Source& src_;
  std::string out_;
  size_t budget_ = 0;
  bool in_a_ = false;
  std::vector<std::string> seen_;
};

// ---- selectors as trees ----

struct RefComplex;

struct RefSimple {
  enum Kind { kId, kClass, kAttr, kNot, kHas, kNth, kFirstChild, kLastChild, kOnlyChild, kFirstOfType,
              kLastOfType, kOnlyOfType, kRoot };
  Kind kind = kId;
  std::string name, value;
  std::string op;  // "", "=", "~=", "|=", "^=", "$=", "*=", "!="
  char flag = 0;   // 0, 'i' or 's'
  int a = 0, b = 0;
  bool from_end = false, of_type = false;
  std::vector<RefComplex> args;
};

struct RefCompound {
  std::string tag;  // empty: none written ("*" when nothing else is)
  std::vector<RefSimple> simples;
};

// compounds[i] and compounds[i + 1] are joined by combinators[i] (' ', '>',
// '+', '~'); `leading` relates the first compound to a :has() anchor.
struct RefComplex {
  char leading = ' ';
  std::vector<RefCompound> compounds;
  std::vector<char> combinators;
};

using RefList = std::vector<RefComplex>;

std::string Write(const RefList& list);

inline std::string Write(const RefSimple& s) {
  switch (s.kind) {
    case RefSimple::kId:
      return "#" + s.name;
    case RefSimple::kClass:
      return "." + s.name;
    case RefSimple::kAttr: {
      std::string out = "[" + s.name;
      if (!s.op.empty()) out += s.op + "\"" + s.value + "\"";
      if (s.flag) out += std::string(" ") + s.flag;
      return out + "]";
    }
    case RefSimple::kNot:
      return ":not(" + Write(s.args) + ")";
    case RefSimple::kHas:
      return ":has(" + Write(s.args) + ")";
    case RefSimple::kNth: {
      std::string name = std::string(":nth-") + (s.from_end ? "last-" : "") + (s.of_type ? "of-type" : "child");
      return name + "(" + std::to_string(s.a) + "n" + (s.b < 0 ? "" : "+") + std::to_string(s.b) + ")";
    }
    case RefSimple::kFirstChild:
      return ":first-child";
    case RefSimple::kLastChild:
      return ":last-child";
    case RefSimple::kOnlyChild:
      return ":only-child";
    case RefSimple::kFirstOfType:
      return ":first-of-type";
    case RefSimple::kLastOfType:
      return ":last-of-type";
    case RefSimple::kOnlyOfType:
      return ":only-of-type";
    case RefSimple::kRoot:
      return ":root";
  }
  return "";
}

inline std::string Write(const RefComplex& c, bool relative) {
  std::string out;
  if (relative && c.leading != ' ') out += std::string(1, c.leading) + " ";
  for (size_t i = 0; i < c.compounds.size(); i++) {
    if (i > 0) out += c.combinators[i - 1] == ' ' ? std::string(" ") : std::string(" ") + c.combinators[i - 1] + " ";
    const RefCompound& k = c.compounds[i];
    out += k.tag.empty() && k.simples.empty() ? "*" : k.tag;
    for (const RefSimple& s : k.simples) out += Write(s);
  }
  return out;
}

inline std::string WriteList(const RefList& list, bool relative) {
  std::string out;
  for (size_t i = 0; i < list.size(); i++) {
    if (i > 0) out += ", ";
    out += Write(list[i], relative);
  }
  return out;
}

inline std::string Write(const RefList& list) {
  // Lists inside :has() are relative: each complex says its own leading
  // combinator; elsewhere `leading` stays ' ' and writes nothing.
  return WriteList(list, true);
}

struct SelectorGenOptions {
  bool not_equals = true;  // the "!=" test (not in browsers)
};

class SelectorGen {
 public:
  SelectorGen(Source* src, SelectorGenOptions options = {}) : src_(*src), options_(options) {}

  RefList List() {
    RefList out;
    for (int i = 0, n = 1 + (src_.Chance(20) ? 1 : 0); i < n; i++) out.push_back(Complex(0, false));
    return out;
  }

 private:
  RefComplex Complex(int depth, bool in_has) {
    RefComplex c;
    static constexpr char kCombinators[] = {' ', '>', '+', '~', ' '};
    if (in_has) c.leading = src_.Pick(kCombinators);
    int n = 1 + (src_.Chance(50) ? src_.Below(3) : 0);
    for (int i = 0; i < n; i++) {
      if (i > 0) c.combinators.push_back(src_.Pick(kCombinators));
      c.compounds.push_back(Compound(depth, in_has));
    }
    return c;
  }
  RefCompound Compound(int depth, bool in_has) {
    static constexpr std::string_view kTags[] = {"div", "p", "li", "span", "b", "ul", "section", "a", "rect",
                                                 "g",   "foreignObject", "mi", "svg", "DIV", "Li", "em"};
    RefCompound k;
    if (src_.Chance(60)) k.tag = src_.Pick(kTags);
    for (int i = 0, n = src_.Below(k.tag.empty() ? 3 : 2) + (k.tag.empty() ? 1 : 0); i < n; i++) {
      k.simples.push_back(Simple(depth, in_has));
    }
    return k;
  }
  RefSimple Simple(int depth, bool in_has) {
    RefSimple s;
    uint32_t roll = src_.Below(100);
    if (roll < 12) {
      s.kind = RefSimple::kId;
      s.name = src_.Pick(kGenIds);
    } else if (roll < 26) {
      s.kind = RefSimple::kClass;
      s.name = src_.Pick(kGenClasses);
    } else if (roll < 56) {
      s.kind = RefSimple::kAttr;
      static constexpr std::string_view kNames[] = {"lang", "type", "dir", "rel", "title", "data-v", "method",
                                                    "checked", "id", "class", "LANG", "viewBox", "viewbox"};
      static constexpr std::string_view kOps[] = {"", "=", "~=", "|=", "^=", "$=", "*=", "=", "!="};
      s.name = src_.Pick(kNames);
      s.op = src_.Pick(kOps);
      if (s.op == "!=" && !options_.not_equals) s.op = "=";
      if (!s.op.empty()) {
        static constexpr std::string_view kValues[] = {"en", "EN", "e", "US", "text", "TEXT", "x", "y", "a", "k",
                                                       "Item", "-", "1", ""};
        s.value = src_.Pick(kValues);
        uint32_t f = src_.Below(10);
        s.flag = f == 0 ? 'i' : f == 1 ? 's' : 0;
      }
    } else if (roll < 66 && depth < 2) {
      s.kind = RefSimple::kNot;
      s.args.push_back(Complex(depth + 1, false));
    } else if (roll < 74 && depth < 2 && !in_has) {
      s.kind = RefSimple::kHas;
      for (int i = 0, n = 1 + (src_.Chance(20) ? 1 : 0); i < n; i++) s.args.push_back(Complex(depth + 1, true));
    } else if (roll < 88) {
      s.kind = RefSimple::kNth;
      s.a = static_cast<int>(src_.Below(5)) - 1;
      s.b = static_cast<int>(src_.Below(6)) - 1;
      s.from_end = src_.Chance(50);
      s.of_type = src_.Chance(50);
    } else {
      static constexpr RefSimple::Kind kPlain[] = {RefSimple::kFirstChild,  RefSimple::kLastChild,
                                                   RefSimple::kOnlyChild,   RefSimple::kFirstOfType,
                                                   RefSimple::kLastOfType,  RefSimple::kOnlyOfType,
                                                   RefSimple::kRoot};
      s.kind = src_.Pick(kPlain);
    }
    return s;
  }

  Source& src_;
  SelectorGenOptions options_;
};

// ---- the reference matcher ----

class RefMatcher {
 public:
  // fold_foreign_names: compare type and attribute names on SVG and MathML
  // elements without regard to ASCII case, as browsers do (not the
  // standard, which compares them as written).
  explicit RefMatcher(bool fold_foreign_names = false) : fold_foreign_(fold_foreign_names) {}

  // Matches by the literal definitions; nothing is remembered between calls.
  bool Matches(const RefList& list, const Node* el) const {
    for (const RefComplex& c : list) {
      if (MatchFrom(c, c.compounds.size() - 1, el, nullptr)) return true;
    }
    return false;
  }

  // Every element under root (not root itself) that matches, in document order.
  std::vector<const Node*> All(const RefList& list, const Node* root) const {
    std::vector<const Node*> out;
    for (const Node* n : Elements(root)) {
      if (Matches(list, n)) out.push_back(n);
    }
    return out;
  }

  static std::vector<const Node*> Elements(const Node* root) {
    std::vector<const Node*> out;
    for (const Node* n = root->first_child(); n; n = NextInTree(n, root)) {
      if (n->is_element()) out.push_back(n);
    }
    return out;
  }

 private:
  static char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
  static std::string LowerAll(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = Lower(c);
    return out;
  }
  static bool Same(std::string_view a, std::string_view b, bool fold) {
    return fold ? LowerAll(a) == LowerAll(b) : a == b;
  }
  static bool IsHtml(const Node* el) { return el->ns() == Namespace::kHtml; }
  static bool Quirks(const Node* el) { return el->document()->quirks_mode() == QuirksMode::kQuirks; }
  static bool ListedCaseInsensitive(std::string_view lower) {
    static constexpr std::string_view kNames[] = {
        "accept", "accept-charset", "align", "alink", "axis", "bgcolor", "charset", "checked", "clear",
        "codetype", "color", "compact", "declare", "defer", "dir", "direction", "disabled", "enctype", "face",
        "frame", "hreflang", "http-equiv", "lang", "language", "link", "media", "method", "multiple", "nohref",
        "noresize", "noshade", "nowrap", "readonly", "rel", "rev", "rules", "scope", "scrolling", "selected",
        "shape", "target", "text", "type", "valign", "valuetype", "vlink"};
    for (std::string_view n : kNames) {
      if (n == lower) return true;
    }
    return false;
  }
  static std::vector<std::string> Words(std::string_view v) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : v) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
        if (!cur.empty()) out.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
  }
  static std::vector<const Node*> ElementSiblings(const Node* el) {
    std::vector<const Node*> out;
    if (!el->parent()) return {el};
    for (const Node* c = el->parent()->first_child(); c; c = c->next_sibling()) {
      if (c->is_element()) out.push_back(c);
    }
    return out;
  }

  bool Attr(const RefSimple& s, const Node* el) const {
    bool html = IsHtml(el);
    bool fold = s.flag == 'i' || (s.flag != 's' && html && ListedCaseInsensitive(LowerAll(s.name)));
    bool equal_seen = false;
    for (const Attribute& a : el->attributes()) {
      if (a.ns != AttrNamespace::kNone) continue;
      if (html ? a.key != LowerAll(s.name) : !Same(a.key, s.name, fold_foreign_)) continue;
      std::string v = fold ? LowerAll(a.value) : a.value;
      std::string w = fold ? LowerAll(s.value) : s.value;
      bool hit = false;
      if (s.op.empty()) {
        hit = true;
      } else if (s.op == "=") {
        hit = v == w;
      } else if (s.op == "!=") {
        equal_seen = equal_seen || v == w;
      } else if (s.op == "~=") {
        for (const std::string& word : Words(v)) hit = hit || (!w.empty() && word == w);
      } else if (s.op == "|=") {
        hit = v == w || v.starts_with(w + "-");
      } else if (s.op == "^=") {
        hit = !w.empty() && v.starts_with(w);
      } else if (s.op == "$=") {
        hit = !w.empty() && v.ends_with(w);
      } else if (s.op == "*=") {
        hit = !w.empty() && v.find(w) != std::string::npos;
      }
      if (hit) return true;
    }
    return s.op == "!=" && !equal_seen;
  }

  bool Simple(const RefSimple& s, const Node* el) const {
    switch (s.kind) {
      case RefSimple::kId: {
        const std::string* id = el->GetAttribute("id");
        return id && Same(*id, s.name, Quirks(el));
      }
      case RefSimple::kClass: {
        const std::string* cls = el->GetAttribute("class");
        if (!cls) return false;
        for (const std::string& w : Words(*cls)) {
          if (Same(w, s.name, Quirks(el))) return true;
        }
        return false;
      }
      case RefSimple::kAttr:
        return Attr(s, el);
      case RefSimple::kNot:
        return !Matches(s.args, el);
      case RefSimple::kHas: {
        const Node* top = el;
        while (top->parent()) top = top->parent();
        for (const Node* x : Elements(top)) {
          for (const RefComplex& c : s.args) {
            if (MatchFrom(c, c.compounds.size() - 1, x, el)) return true;
          }
        }
        return false;
      }
      case RefSimple::kNth:
      case RefSimple::kFirstChild:
      case RefSimple::kLastChild:
      case RefSimple::kOnlyChild:
      case RefSimple::kFirstOfType:
      case RefSimple::kLastOfType:
      case RefSimple::kOnlyOfType: {
        std::vector<const Node*> sibs = ElementSiblings(el);
        bool of_type = s.of_type || s.kind == RefSimple::kFirstOfType || s.kind == RefSimple::kLastOfType ||
                       s.kind == RefSimple::kOnlyOfType;
        std::vector<const Node*> kind;
        for (const Node* x : sibs) {
          if (!of_type || (x->ns() == el->ns() && x->tag() == el->tag())) kind.push_back(x);
        }
        long pos = std::find(kind.begin(), kind.end(), el) - kind.begin() + 1;
        long from_end = static_cast<long>(kind.size()) - pos + 1;
        switch (s.kind) {
          case RefSimple::kFirstChild:
          case RefSimple::kFirstOfType:
            return pos == 1;
          case RefSimple::kLastChild:
          case RefSimple::kLastOfType:
            return from_end == 1;
          case RefSimple::kOnlyChild:
          case RefSimple::kOnlyOfType:
            return kind.size() == 1;
          default:
            break;
        }
        long p = s.from_end ? from_end : pos;
        for (long n = 0; n <= p + std::abs(s.b); n++) {
          if (s.a * n + s.b == p) return true;
        }
        return false;
      }
      case RefSimple::kRoot:
        return el->parent() && el->parent()->type() == NodeType::kDocument;
    }
    return false;
  }

  bool Compound(const RefCompound& k, const Node* el) const {
    if (!k.tag.empty()) {
      if (IsHtml(el) ? el->tag() != LowerAll(k.tag) : !Same(el->tag(), k.tag, fold_foreign_)) return false;
    }
    for (const RefSimple& s : k.simples) {
      if (!Simple(s, el)) return false;
    }
    return true;
  }

  // True when y stands in relation r to x (a descendant, child, next or later
  // sibling of x).
  static bool Relation(char r, const Node* x, const Node* y) {
    switch (r) {
      case ' ':
        for (const Node* p = y->parent(); p; p = p->parent()) {
          if (p == x) return true;
        }
        return false;
      case '>':
        return y->parent() == x;
      case '+':
        return y->prev_element_sibling() == x;
      case '~':
        for (const Node* p = y->prev_element_sibling(); p; p = p->prev_element_sibling()) {
          if (p == x) return true;
        }
        return false;
    }
    return false;
  }

  bool MatchFrom(const RefComplex& c, size_t i, const Node* el, const Node* anchor) const {
    if (!Compound(c.compounds[i], el)) return false;
    if (i == 0) return !anchor || Relation(c.leading, anchor, el);
    // Every element that el stands in the relation to, one by one.
    switch (c.combinators[i - 1]) {
      case ' ':
        for (const Node* p = el->parent_element(); p; p = p->parent_element()) {
          if (MatchFrom(c, i - 1, p, anchor)) return true;
        }
        return false;
      case '>':
        return el->parent_element() && MatchFrom(c, i - 1, el->parent_element(), anchor);
      case '+':
        return el->prev_element_sibling() && MatchFrom(c, i - 1, el->prev_element_sibling(), anchor);
      case '~':
        for (const Node* p = el->prev_element_sibling(); p; p = p->prev_element_sibling()) {
          if (MatchFrom(c, i - 1, p, anchor)) return true;
        }
        return false;
    }
    return false;
  }

  bool fold_foreign_;
};

// True when a test of the list carries the "s" flag.
inline bool HasExactFlag(const RefList& list) {
  for (const RefComplex& c : list) {
    for (const RefCompound& k : c.compounds) {
      for (const RefSimple& s : k.simples) {
        if (s.flag == 's' || HasExactFlag(s.args)) return true;
      }
    }
  }
  return false;
}

}  // namespace html::testing
