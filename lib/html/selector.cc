#include "lib/html/selector.h"

#include <climits>

#include "lib/html/entities.h"

namespace html {

enum class Combinator { kDescendant, kChild, kNext, kSubsequent };
enum class AttrOp { kExists, kEquals, kIncludes, kDash, kPrefix, kSuffix, kContains, kNotEquals };

struct Complex;

// One simple selector other than the type selector.
struct Simple {
  enum Kind { kId, kClass, kAttr, kNot, kHas, kNth, kFirstChild, kLastChild, kFirstOfType, kLastOfType,
              kOnlyChild, kOnlyOfType, kRoot };
  Kind kind;
  std::string name;        // id, class, or attribute name as written
  std::string lower_name;  // attribute name lower-cased
  std::string value;       // attribute value
  AttrOp op = AttrOp::kExists;
  bool fold = false;    // the "i" flag
  bool any_ns = false;  // [*|a]
  long long a = 0, b = 0;
  bool from_end = false, of_type = false;
  std::vector<Complex> args;  // :not, :has
};

struct Compound {
  bool any_tag = true;
  std::string tag, lower_tag;
  std::vector<Simple> simples;
};

// compounds[i] and compounds[i + 1] are joined by combinators[i]. A relative
// selector (inside :has) also relates its first compound to the anchor
// element through `leading`.
struct Complex {
  Combinator leading = Combinator::kDescendant;
  std::vector<Compound> compounds;
  std::vector<Combinator> combinators;
};

struct SelectorList {
  std::vector<Complex> groups;
};

namespace {

bool IsWs(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
bool IsNameStart(char c) {
  return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool IsName(char c) { return IsNameStart(c) || IsDigit(c) || c == '-'; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }
std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}
bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// Length of the UTF-8 character that starts with byte c.
size_t Utf8Len(unsigned char c) {
  if (c < 0xC0) return 1;
  if (c < 0xE0) return 2;
  if (c < 0xF0) return 3;
  return 4;
}

std::string Quoted(char c) {
  if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return fmt::format("byte 0x{:02x}", static_cast<unsigned char>(c));
  return fmt::format("\"{}\"", c);
}

class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  base::Result<std::vector<Complex>> ParseList(bool relative, bool nested) {
    std::vector<Complex> out;
    for (;;) {
      out.push_back(TRY(ParseComplex(relative)));
      SkipWs();
      if (p_ < s_.size() && s_[p_] == ',') {
        p_++;
        continue;
      }
      if (nested) {
        if (p_ < s_.size() && s_[p_] == ')') return out;
        return Error(p_ < s_.size() ? "unexpected " + Quoted(s_[p_]) : "missing \")\"");
      }
      if (p_ < s_.size()) return Error("unexpected " + Quoted(s_[p_]));
      return out;
    }
  }

 private:
  std::unexpected<base::Error> Error(std::string what) const {
    return base::Fail(fmt::format("html: selector: {} at offset {}", what, p_), base::kInvalid);
  }

  bool SkipWs() {
    size_t start = p_;
    while (p_ < s_.size() && IsWs(s_[p_])) p_++;
    return p_ > start;
  }
  char At(size_t i) const { return i < s_.size() ? s_[i] : '\0'; }
  bool ValidEscape(size_t i) const { return i < s_.size() && s_[i] == '\\' && At(i + 1) != '\n' && At(i + 1) != '\r' && At(i + 1) != '\f'; }
  bool IdentStart(size_t i) const {
    if (i >= s_.size()) return false;
    if (s_[i] == '-') return (i + 1 < s_.size() && (IsNameStart(s_[i + 1]) || s_[i + 1] == '-')) || ValidEscape(i + 1);
    return IsNameStart(s_[i]) || ValidEscape(i);
  }

  // Reads the escape at p_ (a backslash) into out.
  void ConsumeEscape(std::string* out) {
    p_++;
    if (p_ >= s_.size()) {
      AppendUtf8(0xFFFD, out);
      return;
    }
    if (IsHex(s_[p_])) {
      char32_t cp = 0;
      size_t n = 0;
      while (n < 6 && p_ < s_.size() && IsHex(s_[p_])) {
        char c = s_[p_++];
        cp = cp * 16 + (IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
        n++;
      }
      if (p_ < s_.size() && IsWs(s_[p_])) {
        if (s_[p_] == '\r' && At(p_ + 1) == '\n') p_++;
        p_++;
      }
      if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
      AppendUtf8(cp, out);
      return;
    }
    size_t len = std::min(Utf8Len(static_cast<unsigned char>(s_[p_])), s_.size() - p_);
    out->append(s_.substr(p_, len));
    p_ += len;
  }

  std::string ReadIdent() {
    std::string out;
    while (p_ < s_.size()) {
      if (IsName(s_[p_])) {
        out.push_back(s_[p_++]);
      } else if (ValidEscape(p_)) {
        ConsumeEscape(&out);
      } else {
        break;
      }
    }
    return out;
  }

  base::Result<std::string> ReadString() {
    char quote = s_[p_++];
    std::string out;
    for (;;) {
      if (p_ >= s_.size()) return Error("unterminated string");
      char c = s_[p_];
      if (c == quote) {
        p_++;
        return out;
      }
      if (c == '\n' || c == '\r' || c == '\f') return Error("line break in string");
      if (c == '\\') {
        char d = At(p_ + 1);
        if (p_ + 1 >= s_.size()) {
          p_++;
        } else if (d == '\n' || d == '\f') {
          p_ += 2;
        } else if (d == '\r') {
          p_ += At(p_ + 2) == '\n' ? 3 : 2;
        } else {
          ConsumeEscape(&out);
        }
        continue;
      }
      out.push_back(c);
      p_++;
    }
  }

  base::Result<Complex> ParseComplex(bool relative) {
    Complex c;
    SkipWs();
    if (relative && p_ < s_.size() && (s_[p_] == '>' || s_[p_] == '+' || s_[p_] == '~')) {
      c.leading = s_[p_] == '>' ? Combinator::kChild : s_[p_] == '+' ? Combinator::kNext : Combinator::kSubsequent;
      p_++;
      SkipWs();
    }
    c.compounds.push_back(TRY(ParseCompound()));
    for (;;) {
      bool ws = SkipWs();
      if (p_ >= s_.size() || s_[p_] == ',' || s_[p_] == ')') return c;
      char ch = s_[p_];
      Combinator comb;
      if (ch == '>' || ch == '+' || ch == '~') {
        comb = ch == '>' ? Combinator::kChild : ch == '+' ? Combinator::kNext : Combinator::kSubsequent;
        p_++;
        SkipWs();
      } else if (ws) {
        comb = Combinator::kDescendant;
      } else {
        return Error("unexpected " + Quoted(ch));
      }
      c.combinators.push_back(comb);
      c.compounds.push_back(TRY(ParseCompound()));
    }
  }

  base::Result<Compound> ParseCompound() {
    Compound c;
    size_t start = p_;
    if (At(p_) == '*') {
      p_++;
      if (At(p_) == '|') return Error("namespace prefixes are not supported");
    } else if (IdentStart(p_)) {
      c.any_tag = false;
      c.tag = ReadIdent();
      c.lower_tag = LowerAscii(c.tag);
      if (At(p_) == '|') return Error("namespace prefixes are not supported");
    }
    for (;;) {
      char ch = At(p_);
      if (p_ >= s_.size()) break;
      if (ch == '#' || ch == '.') {
        p_++;
        if (!IdentStart(p_)) return Error(fmt::format("expected a name after \"{}\"", ch));
        Simple s{ch == '#' ? Simple::kId : Simple::kClass};
        s.name = ReadIdent();
        c.simples.push_back(std::move(s));
      } else if (ch == '[') {
        c.simples.push_back(TRY(ParseAttribute()));
      } else if (ch == ':') {
        c.simples.push_back(TRY(ParsePseudo()));
      } else {
        break;
      }
    }
    if (p_ == start) {
      if (p_ >= s_.size()) return Error("expected a selector");
      return Error("expected a selector, found " + Quoted(s_[p_]));
    }
    return c;
  }

  base::Result<Simple> ParseAttribute() {
    p_++;  // [
    SkipWs();
    Simple s{Simple::kAttr};
    if (At(p_) == '*' && At(p_ + 1) == '|') {
      s.any_ns = true;
      p_ += 2;
    } else if (At(p_) == '|' && At(p_ + 1) != '=') {
      p_++;
    }
    if (!IdentStart(p_)) return Error("expected an attribute name");
    s.name = ReadIdent();
    s.lower_name = LowerAscii(s.name);
    if (At(p_) == '|' && At(p_ + 1) != '=') return Error("namespace prefixes are not supported");
    SkipWs();
    if (At(p_) == ']') {
      p_++;
      return s;
    }
    char ch = At(p_);
    if (ch == '=') {
      s.op = AttrOp::kEquals;
      p_++;
    } else if (At(p_ + 1) == '=' && (ch == '~' || ch == '|' || ch == '^' || ch == '$' || ch == '*' || ch == '!')) {
      s.op = ch == '~'   ? AttrOp::kIncludes
             : ch == '|' ? AttrOp::kDash
             : ch == '^' ? AttrOp::kPrefix
             : ch == '$' ? AttrOp::kSuffix
             : ch == '*' ? AttrOp::kContains
                         : AttrOp::kNotEquals;
      p_ += 2;
    } else {
      return Error(p_ < s_.size() ? "unknown attribute operator " + Quoted(ch) : "unterminated attribute test");
    }
    SkipWs();
    if (At(p_) == '"' || At(p_) == '\'') {
      s.value = TRY(ReadString());
    } else if (IdentStart(p_)) {
      s.value = ReadIdent();
    } else {
      return Error("expected an attribute value (a name or a quoted string)");
    }
    SkipWs();
    if (IdentStart(p_)) {
      size_t at = p_;
      std::string flag = ReadIdent();
      if (EqualFold(flag, "i")) {
        s.fold = true;
      } else if (!EqualFold(flag, "s")) {
        p_ = at;
        return Error(fmt::format("unknown attribute flag \"{}\"", flag));
      }
      SkipWs();
    }
    if (At(p_) != ']') return Error(p_ < s_.size() ? "expected \"]\", found " + Quoted(s_[p_]) : "missing \"]\"");
    p_++;
    return s;
  }

  base::Result<Simple> ParsePseudo() {
    size_t at = p_;
    p_++;  // :
    if (At(p_) == ':') return Error("pseudo-elements are not supported");
    if (!IdentStart(p_)) return Error("expected a pseudo-class name after \":\"");
    std::string name = LowerAscii(ReadIdent());
    bool call = At(p_) == '(';
    if (call) p_++;
    struct Plain {
      std::string_view name;
      Simple::Kind kind;
    };
    static constexpr Plain kPlain[] = {
        {"first-child", Simple::kFirstChild},   {"last-child", Simple::kLastChild},
        {"first-of-type", Simple::kFirstOfType}, {"last-of-type", Simple::kLastOfType},
        {"only-child", Simple::kOnlyChild},     {"only-of-type", Simple::kOnlyOfType},
        {"root", Simple::kRoot}};
    for (const Plain& pl : kPlain) {
      if (name == pl.name) {
        if (call) return Error(fmt::format(":{} takes no argument", name));
        return Simple{pl.kind};
      }
    }
    if (name == "not" || name == "has") {
      if (!call) return Error(fmt::format(":{} needs an argument", name));
      Simple s{name == "not" ? Simple::kNot : Simple::kHas};
      if (++depth_ > kMaxNesting) return Error("selector nests too deeply");
      s.args = TRY(ParseList(name == "has", true));
      depth_--;
      p_++;  // )
      return s;
    }
    if (name == "nth-child" || name == "nth-last-child" || name == "nth-of-type" || name == "nth-last-of-type") {
      if (!call) return Error(fmt::format(":{} needs an argument", name));
      Simple s{Simple::kNth};
      s.from_end = name.find("last") != std::string::npos;
      s.of_type = name.ends_with("of-type");
      size_t close = s_.find(')', p_);
      if (close == std::string_view::npos) return Error("missing \")\"");
      if (!ParseAnB(s_.substr(p_, close - p_), &s.a, &s.b)) return Error(fmt::format("invalid argument of :{}", name));
      p_ = close + 1;
      return s;
    }
    p_ = at;
    return Error(fmt::format("unsupported pseudo-class \":{}\"", name));
  }

  // Reads An+B ("odd", "even", "3", "-n+2", "2n - 1", ...).
  static bool ParseAnB(std::string_view t, long long* a, long long* b) {
    while (!t.empty() && IsWs(t.front())) t.remove_prefix(1);
    while (!t.empty() && IsWs(t.back())) t.remove_suffix(1);
    std::string s = LowerAscii(t);
    if (s == "odd") return *a = 2, *b = 1, true;
    if (s == "even") return *a = 2, *b = 0, true;
    size_t i = 0;
    auto digits = [&](long long* v) {
      size_t start = i;
      long long x = 0;
      while (i < s.size() && IsDigit(s[i])) {
        if (x < 100000000) x = x * 10 + (s[i] - '0');
        i++;
      }
      *v = x;
      return i > start;
    };
    long long sign = 1;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) sign = s[i++] == '-' ? -1 : 1;
    long long num = 0;
    bool has_num = digits(&num);
    if (i < s.size() && s[i] == 'n') {
      i++;
      *a = sign * (has_num ? num : 1);
      *b = 0;
      while (i < s.size() && IsWs(s[i])) i++;
      if (i == s.size()) return true;
      if (s[i] != '+' && s[i] != '-') return false;
      long long bsign = s[i++] == '-' ? -1 : 1;
      while (i < s.size() && IsWs(s[i])) i++;
      long long bv;
      if (!digits(&bv) || i != s.size()) return false;
      *b = bsign * bv;
      return true;
    }
    if (!has_num || i != s.size()) return false;
    *a = 0;
    *b = sign * num;
    return true;
  }

  static constexpr int kMaxNesting = 64;
  std::string_view s_;
  size_t p_ = 0;
  int depth_ = 0;
};

// ---- Matching ----

bool QuirksDoc(const Node* el) { return el->document()->quirks_mode() == QuirksMode::kQuirks; }

bool MatchComplex(const Complex& c, const Node* el, const Node* anchor);

bool MatchAttr(const Simple& s, const Node* el) {
  bool html = el->ns() == Namespace::kHtml;
  const std::string& want = html ? s.lower_name : s.name;
  bool found_equal = false;
  for (const Attribute& a : el->attributes()) {
    if (!s.any_ns && a.ns != AttrNamespace::kNone) continue;
    if (a.key != want) continue;
    const std::string& v = a.value;
    auto eq = [&](std::string_view x, std::string_view y) { return s.fold ? EqualFold(x, y) : x == y; };
    switch (s.op) {
      case AttrOp::kExists:
        return true;
      case AttrOp::kEquals:
        if (eq(v, s.value)) return true;
        break;
      case AttrOp::kNotEquals:
        if (eq(v, s.value)) found_equal = true;
        break;
      case AttrOp::kIncludes: {
        if (s.value.empty() || s.value.find_first_of(" \t\n\r\f") != std::string::npos) break;
        size_t i = 0;
        while (i < v.size()) {
          while (i < v.size() && IsWs(v[i])) i++;
          size_t j = i;
          while (j < v.size() && !IsWs(v[j])) j++;
          if (j > i && eq(std::string_view(v).substr(i, j - i), s.value)) return true;
          i = j;
        }
        break;
      }
      case AttrOp::kDash:
        if (eq(v, s.value)) return true;
        if (v.size() > s.value.size() && v[s.value.size()] == '-' &&
            eq(std::string_view(v).substr(0, s.value.size()), s.value)) {
          return true;
        }
        break;
      case AttrOp::kPrefix:
        if (!s.value.empty() && v.size() >= s.value.size() && eq(std::string_view(v).substr(0, s.value.size()), s.value)) return true;
        break;
      case AttrOp::kSuffix:
        if (!s.value.empty() && v.size() >= s.value.size() &&
            eq(std::string_view(v).substr(v.size() - s.value.size()), s.value)) {
          return true;
        }
        break;
      case AttrOp::kContains:
        if (s.value.empty() || v.size() < s.value.size()) break;
        for (size_t i = 0; i + s.value.size() <= v.size(); i++) {
          if (eq(std::string_view(v).substr(i, s.value.size()), s.value)) return true;
        }
        break;
    }
  }
  return s.op == AttrOp::kNotEquals && !found_equal;
}

bool MatchClass(const std::string& want, const Node* el) {
  const std::string* cls = el->GetAttribute("class");
  if (!cls) return false;
  bool fold = QuirksDoc(el);
  std::string_view v = *cls;
  size_t i = 0;
  while (i < v.size()) {
    while (i < v.size() && IsWs(v[i])) i++;
    size_t j = i;
    while (j < v.size() && !IsWs(v[j])) j++;
    std::string_view word = v.substr(i, j - i);
    if (j > i && (fold ? EqualFold(word, want) : word == want)) return true;
    i = j;
  }
  return false;
}

bool SameType(const Node* a, const Node* b) { return a->ns() == b->ns() && a->tag() == b->tag(); }

// 1-based position of el among its element siblings (of its type when of_type),
// counted from the start or from the end.
long long Position(const Node* el, bool from_end, bool of_type) {
  long long pos = 1;
  for (const Node* s = from_end ? el->next_element_sibling() : el->prev_element_sibling(); s;
       s = from_end ? s->next_element_sibling() : s->prev_element_sibling()) {
    if (!of_type || SameType(s, el)) pos++;
  }
  return pos;
}

bool NthMatches(long long a, long long b, long long pos) {
  if (a == 0) return pos == b;
  long long d = pos - b;
  return d % a == 0 && d / a >= 0;
}

bool MatchHas(const Simple& s, const Node* el) {
  for (const Complex& c : s.args) {
    bool siblings = c.leading == Combinator::kNext || c.leading == Combinator::kSubsequent;
    if (!siblings) {
      for (const Node* n = el->first_child(); n; n = NextInTree(n, el)) {
        if (n->is_element() && MatchComplex(c, n, el)) return true;
      }
      continue;
    }
    for (const Node* sib = el->next_element_sibling(); sib; sib = sib->next_element_sibling()) {
      if (MatchComplex(c, sib, el)) return true;
      for (const Node* n = sib->first_child(); n; n = NextInTree(n, sib)) {
        if (n->is_element() && MatchComplex(c, n, el)) return true;
      }
      if (c.leading == Combinator::kNext && c.compounds.size() == 1) break;
    }
  }
  return false;
}

bool MatchSimple(const Simple& s, const Node* el) {
  switch (s.kind) {
    case Simple::kId: {
      const std::string* id = el->GetAttribute("id");
      return id && (QuirksDoc(el) ? EqualFold(*id, s.name) : *id == s.name);
    }
    case Simple::kClass:
      return MatchClass(s.name, el);
    case Simple::kAttr:
      return MatchAttr(s, el);
    case Simple::kNot:
      for (const Complex& c : s.args) {
        if (MatchComplex(c, el, nullptr)) return false;
      }
      return true;
    case Simple::kHas:
      return MatchHas(s, el);
    case Simple::kNth:
      return NthMatches(s.a, s.b, Position(el, s.from_end, s.of_type));
    case Simple::kFirstChild:
      return !el->prev_element_sibling();
    case Simple::kLastChild:
      return !el->next_element_sibling();
    case Simple::kOnlyChild:
      return !el->prev_element_sibling() && !el->next_element_sibling();
    case Simple::kFirstOfType:
      return Position(el, false, true) == 1;
    case Simple::kLastOfType:
      return Position(el, true, true) == 1;
    case Simple::kOnlyOfType:
      return Position(el, false, true) == 1 && Position(el, true, true) == 1;
    case Simple::kRoot:
      return el->parent() && el->parent()->type() == NodeType::kDocument;
  }
  return false;
}

bool MatchCompound(const Compound& c, const Node* el) {
  if (!c.any_tag && el->tag() != (el->ns() == Namespace::kHtml ? c.lower_tag : c.tag)) return false;
  for (const Simple& s : c.simples) {
    if (!MatchSimple(s, el)) return false;
  }
  return true;
}

// True when x stands in relation r to anchor (x is a descendant, child, next
// sibling or later sibling of anchor).
bool Related(Combinator r, const Node* anchor, const Node* x) {
  switch (r) {
    case Combinator::kDescendant:
      for (const Node* p = x->parent(); p; p = p->parent()) {
        if (p == anchor) return true;
      }
      return false;
    case Combinator::kChild:
      return x->parent() == anchor;
    case Combinator::kNext:
      return x->prev_element_sibling() == anchor;
    case Combinator::kSubsequent:
      for (const Node* s = x->prev_element_sibling(); s; s = s->prev_element_sibling()) {
        if (s == anchor) return true;
      }
      return false;
  }
  return false;
}

bool MatchFrom(const Complex& c, size_t i, const Node* el, const Node* anchor) {
  if (!MatchCompound(c.compounds[i], el)) return false;
  if (i == 0) return !anchor || Related(c.leading, anchor, el);
  switch (c.combinators[i - 1]) {
    case Combinator::kChild: {
      const Node* p = el->parent_element();
      return p && MatchFrom(c, i - 1, p, anchor);
    }
    case Combinator::kDescendant:
      for (const Node* p = el->parent_element(); p; p = p->parent_element()) {
        if (MatchFrom(c, i - 1, p, anchor)) return true;
      }
      return false;
    case Combinator::kNext: {
      const Node* s = el->prev_element_sibling();
      return s && MatchFrom(c, i - 1, s, anchor);
    }
    case Combinator::kSubsequent:
      for (const Node* s = el->prev_element_sibling(); s; s = s->prev_element_sibling()) {
        if (MatchFrom(c, i - 1, s, anchor)) return true;
      }
      return false;
  }
  return false;
}

bool MatchComplex(const Complex& c, const Node* el, const Node* anchor) {
  return MatchFrom(c, c.compounds.size() - 1, el, anchor);
}

bool MatchList(const SelectorList& list, const Node* el) {
  for (const Complex& c : list.groups) {
    if (MatchComplex(c, el, nullptr)) return true;
  }
  return false;
}

}  // namespace

base::Result<Selector> Selector::Parse(std::string_view text) {
  Parser parser(text);
  auto list = std::make_shared<SelectorList>();
  list->groups = TRY(parser.ParseList(false, false));
  Selector s;
  s.list_ = std::move(list);
  s.text_ = text;
  return s;
}

bool Selector::Matches(const Node* element) const {
  return list_ && element && element->is_element() && MatchList(*list_, element);
}

Node* Selector::QueryFirst(const Node* context) const {
  if (!list_) return nullptr;
  for (const Node* n = context->first_child(); n; n = NextInTree(n, context)) {
    if (n->is_element() && MatchList(*list_, n)) return const_cast<Node*>(n);
  }
  return nullptr;
}

std::vector<Node*> Selector::QueryAll(const Node* context) const {
  std::vector<Node*> out;
  if (!list_) return out;
  for (const Node* n = context->first_child(); n; n = NextInTree(n, context)) {
    if (n->is_element() && MatchList(*list_, n)) out.push_back(const_cast<Node*>(n));
  }
  return out;
}

Node* Selector::Closest(const Node* element) const {
  if (!list_) return nullptr;
  for (const Node* e = element; e && e->is_element(); e = e->parent()) {
    if (MatchList(*list_, e)) return const_cast<Node*>(e);
  }
  return nullptr;
}

base::Result<std::vector<Node*>> QuerySelectorAll(const Node* context, std::string_view selector) {
  return TRY(Selector::Parse(selector)).QueryAll(context);
}

base::Result<Node*> QuerySelector(const Node* context, std::string_view selector) {
  return TRY(Selector::Parse(selector)).QueryFirst(context);
}

base::Result<bool> Matches(const Node* element, std::string_view selector) {
  return TRY(Selector::Parse(selector)).Matches(element);
}

base::Result<Node*> Closest(const Node* element, std::string_view selector) {
  return TRY(Selector::Parse(selector)).Closest(element);
}

}  // namespace html
