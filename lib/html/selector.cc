#include "lib/html/selector.h"

#include <algorithm>
#include <climits>

#include "lib/base/substring.h"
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
  bool exact = false;   // the "s" flag
  bool any_ns = false;  // [*|a]
  // For [a*=v]: v searched for exactly and with ASCII case folded, built
  // once so that each test is linear in the attribute's value.
  std::shared_ptr<const base::SubstringSearch> contains_exact, contains_fold;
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
  uint32_t id = 0;  // distinct within its list (keys of the match memo)
  Combinator leading = Combinator::kDescendant;
  std::vector<Compound> compounds;
  std::vector<Combinator> combinators;
};

struct SelectorList {
  std::vector<Complex> groups;
  // The last compound of every selector asks for an id, a class or an
  // attribute: no start tag without attributes may match.
  bool needs_attribute = false;
};

namespace {

bool IsCssSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
bool IsNameStart(char c) {
  return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool IsName(char c) { return IsNameStart(c) || IsDigit(c) || c == '-'; }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }
std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}
bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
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
    while (p_ < s_.size() && IsCssSpace(s_[p_])) p_++;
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
      if (p_ < s_.size() && IsCssSpace(s_[p_])) {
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
    c.id = next_id_++;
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
      } else if (EqualFold(flag, "s")) {
        s.exact = true;
      } else {
        p_ = at;
        return Error(fmt::format("unknown attribute flag \"{}\"", flag));
      }
      SkipWs();
    }
    if (At(p_) != ']') return Error(p_ < s_.size() ? "expected \"]\", found " + Quoted(s_[p_]) : "missing \"]\"");
    p_++;
    if (s.op == AttrOp::kContains) {
      s.contains_exact = std::make_shared<const base::SubstringSearch>(s.value, false);
      s.contains_fold = std::make_shared<const base::SubstringSearch>(s.value, true);
    }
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
      if (s.kind == Simple::kHas && in_has_) {
        p_ = at;
        return Error(":has() cannot be used inside :has()");
      }
      if (++depth_ > kMaxNesting) return Error("selector nests too deeply");
      bool was_in_has = in_has_;
      in_has_ = in_has_ || s.kind == Simple::kHas;
      s.args = TRY(ParseList(name == "has", true));
      in_has_ = was_in_has;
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
    while (!t.empty() && IsCssSpace(t.front())) t.remove_prefix(1);
    while (!t.empty() && IsCssSpace(t.back())) t.remove_suffix(1);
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
      while (i < s.size() && IsCssSpace(s[i])) i++;
      if (i == s.size()) return true;
      if (s[i] != '+' && s[i] != '-') return false;
      long long bsign = s[i++] == '-' ? -1 : 1;
      while (i < s.size() && IsCssSpace(s[i])) i++;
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
  bool in_has_ = false;
  uint32_t next_id_ = 0;
};

// ---- Matching ----

// The attributes whose values HTML compares without regard to ASCII case in
// selectors on HTML elements (unless the test carries the "s" flag). Sorted.
constexpr std::string_view kCaseInsensitiveAttrs[] = {
    "accept",   "accept-charset", "align",     "alink",      "axis",     "bgcolor",  "charset",   "checked",
    "clear",    "codetype",       "color",     "compact",    "declare",  "defer",    "dir",       "direction",
    "disabled", "enctype",        "face",      "frame",      "hreflang", "http-equiv", "lang",    "language",
    "link",     "media",          "method",    "multiple",   "nohref",   "noresize", "noshade",   "nowrap",
    "readonly", "rel",            "rev",       "rules",      "scope",    "scrolling", "selected", "shape",
    "target",   "text",           "type",      "valign",     "valuetype", "vlink"};

bool CaseInsensitiveAttr(std::string_view lower_name) {
  return std::binary_search(std::begin(kCaseInsensitiveAttrs), std::end(kCaseInsensitiveAttrs), lower_name);
}

bool QuirksDoc(const Node* el) { return el->document()->quirks_mode() == QuirksMode::kQuirks; }

bool MatchAttr(const Simple& s, const Node* el) {
  bool html = el->ns() == Namespace::kHtml;
  const std::string& want = html ? s.lower_name : s.name;
  bool fold = s.fold || (html && !s.exact && CaseInsensitiveAttr(s.lower_name));
  bool found_equal = false;
  for (const Attribute& a : el->attributes()) {
    if (!s.any_ns && a.ns != AttrNamespace::kNone) continue;
    if (a.key != want) continue;
    const std::string& v = a.value;
    auto eq = [&](std::string_view x, std::string_view y) { return fold ? EqualFold(x, y) : x == y; };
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
          while (i < v.size() && IsCssSpace(v[i])) i++;
          size_t j = i;
          while (j < v.size() && !IsCssSpace(v[j])) j++;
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
        if ((fold ? s.contains_fold : s.contains_exact)->In(v)) return true;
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
    while (i < v.size() && IsCssSpace(v[i])) i++;
    size_t j = i;
    while (j < v.size() && !IsCssSpace(v[j])) j++;
    std::string_view word = v.substr(i, j - i);
    if (j > i && (fold ? EqualFold(word, want) : word == want)) return true;
    i = j;
  }
  return false;
}

bool NthMatches(long long a, long long b, long long pos) {
  if (a == 0) return pos == b;
  long long d = pos - b;
  return d % a == 0 && d / a >= 0;
}

}  // namespace

// Partial results of one query, so that every (selector part, element) pair
// is worked out at most once: combinators and :has() then cost time linear in
// the tree, however deep or wide it is.
//
// Top-level and :not() selectors are matched right to left: Back(c, i, x)
// says that x matches compounds[0..i] of c joined by their combinators, with
// "some ancestor / some earlier sibling satisfies Back(c, i, .)" remembered
// per element so that each chain of ancestors or siblings is walked once.
// :has() arguments are matched left to right from the anchor: Fwd(c, j, y)
// says that y matches compounds[j..] (each next one in its relation to the
// one before), and "some descendant / child / later sibling satisfies
// Fwd(c, j, .)" is remembered per element. Neither depends on the anchor, so
// the results serve every element the query tests. Recursion goes only as
// deep as a selector has compounds, never as deep as the tree.
struct MatchMemo {
  enum Kind : uint8_t { kBack, kAncestor, kEarlier, kFwd, kDescendant, kChildren, kLater };

  // An open-addressing table from (element, complex, compound, kind) to the
  // answer: no allocation per entry, since a query may fill one entry per
  // element and compound.
  struct Slot {
    const Node* n = nullptr;  // nullptr: empty
    uint64_t key = 0;
    bool value = false;
  };
  std::vector<Slot> slots;
  size_t used = 0;

  static uint64_t KeyOf(Kind kind, const Complex& c, size_t i) {
    return (static_cast<uint64_t>(c.id) << 32) | (static_cast<uint64_t>(i) << 3) | kind;
  }
  static size_t Hash(const Node* n, uint64_t key) {
    uint64_t h = (reinterpret_cast<uintptr_t>(n) ^ (key * 0xC2B2AE3D27D4EB4Full)) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h ^ (h >> 32));
  }
  const bool* Find(Kind kind, const Complex& c, size_t i, const Node* n) const {
    if (slots.empty()) return nullptr;
    uint64_t key = KeyOf(kind, c, i);
    size_t mask = slots.size() - 1;
    for (size_t at = Hash(n, key) & mask;; at = (at + 1) & mask) {
      const Slot& s = slots[at];
      if (!s.n) return nullptr;
      if (s.n == n && s.key == key) return &s.value;
    }
  }
  void Put(Kind kind, const Complex& c, size_t i, const Node* n, bool v) {
    if ((used + 1) * 2 > slots.size()) Grow();
    uint64_t key = KeyOf(kind, c, i);
    size_t mask = slots.size() - 1;
    for (size_t at = Hash(n, key) & mask;; at = (at + 1) & mask) {
      Slot& s = slots[at];
      if (!s.n) {
        s = Slot{n, key, v};
        used++;
        return;
      }
      if (s.n == n && s.key == key) {
        s.value = v;
        return;
      }
    }
  }
  void Grow() {
    std::vector<Slot> old = std::move(slots);
    slots.assign(old.empty() ? 256 : old.size() * 2, Slot{});
    size_t mask = slots.size() - 1;
    for (const Slot& s : old) {
      if (!s.n) continue;
      size_t at = Hash(s.n, s.key) & mask;
      while (slots[at].n) at = (at + 1) & mask;
      slots[at] = s;
    }
  }
  void Clear() {
    slots.clear();
    used = 0;
  }

  // Nodes of the chains AnyInChain is walking, shared by nested calls (each
  // works above the ones below it and gives its part back).
  std::vector<const Node*> chain;

  bool List(const SelectorList& list, const Node* el) {
    for (const Complex& c : list.groups) {
      if (Back(c, c.compounds.size() - 1, el)) return true;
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
          if (Back(c, c.compounds.size() - 1, el)) return false;
        }
        return true;
      case Simple::kHas:
        for (const Complex& c : s.args) {
          if (Related(c.leading, c, 0, el)) return true;
        }
        return false;
      case Simple::kNth: {
        SiblingIndex at = el->sibling_index();
        long long pos = s.of_type ? (s.from_end ? at.of_type_from_end : at.of_type)
                                  : (s.from_end ? at.index_from_end : at.index);
        return NthMatches(s.a, s.b, pos);
      }
      case Simple::kFirstChild:
        return !el->prev_element_sibling();
      case Simple::kLastChild:
        return !el->next_element_sibling();
      case Simple::kOnlyChild:
        return !el->prev_element_sibling() && !el->next_element_sibling();
      case Simple::kFirstOfType:
        return el->sibling_index().of_type == 1;
      case Simple::kLastOfType:
        return el->sibling_index().of_type_from_end == 1;
      case Simple::kOnlyOfType: {
        SiblingIndex at = el->sibling_index();
        return at.of_type == 1 && at.of_type_from_end == 1;
      }
      case Simple::kRoot:
        return el->parent() && el->parent()->type() == NodeType::kDocument;
    }
    return false;
  }

  // ---- right to left ----

  bool Back(const Complex& c, size_t i, const Node* el) {
    if (i + 1 == c.compounds.size()) return BackOnce(c, i, el);  // asked once per element
    if (const bool* v = Find(kBack, c, i, el)) return *v;
    bool v = BackOnce(c, i, el);
    Put(kBack, c, i, el, v);
    return v;
  }

  bool BackOnce(const Complex& c, size_t i, const Node* el) {
    if (!MatchCompound(c.compounds[i], el)) return false;
    if (i == 0) return true;
    switch (c.combinators[i - 1]) {
      case Combinator::kChild: {
        const Node* p = el->parent_element();
        return p && Back(c, i - 1, p);
      }
      case Combinator::kDescendant:
        return AnyInChain(kAncestor, c, i - 1, el->parent_element(), &Node::parent_element);
      case Combinator::kNext: {
        const Node* s = el->prev_element_sibling();
        return s && Back(c, i - 1, s);
      }
      case Combinator::kSubsequent:
        return AnyInChain(kEarlier, c, i - 1, el->prev_element_sibling(), &Node::prev_element_sibling);
    }
    return false;
  }

  // True when x or a node after it along step (its ancestors or its earlier
  // siblings) satisfies Back(c, i, .) (kind kAncestor / kEarlier), or
  // Fwd(c, i, .) (kind kLater, along later siblings). Fills the answer for
  // every node of the chain it walks, from the far end back to x.
  bool AnyInChain(Kind kind, const Complex& c, size_t i, const Node* x, Node* (Node::*step)() const) {
    size_t base = chain.size();
    bool v = false;
    for (; x; x = (x->*step)()) {
      if (const bool* known_v = Find(kind, c, i, x)) {
        v = *known_v;
        break;
      }
      chain.push_back(x);
    }
    for (size_t k = chain.size(); k-- > base;) {
      v = v || (kind == kLater ? Fwd(c, i, chain[k]) : Back(c, i, chain[k]));
      Put(kind, c, i, chain[k], v);
    }
    chain.resize(base);
    return v;
  }

  // ---- left to right (:has) ----

  bool Fwd(const Complex& c, size_t j, const Node* y) {
    if (const bool* v = Find(kFwd, c, j, y)) return *v;
    bool v = MatchCompound(c.compounds[j], y) && (j + 1 == c.compounds.size() || Related(c.combinators[j], c, j + 1, y));
    Put(kFwd, c, j, y, v);
    return v;
  }

  // True when some element in relation r to y satisfies Fwd(c, j, .).
  bool Related(Combinator r, const Complex& c, size_t j, const Node* y) {
    switch (r) {
      case Combinator::kNext: {
        const Node* z = y->next_element_sibling();
        return z && Fwd(c, j, z);
      }
      case Combinator::kSubsequent:
        return AnyInChain(kLater, c, j, y->next_element_sibling(), &Node::next_element_sibling);
      case Combinator::kChild: {
        if (const bool* v = Find(kChildren, c, j, y)) return *v;
        bool v = false;
        for (const Node* z = y->first_element_child(); z && !v; z = z->next_element_sibling()) v = Fwd(c, j, z);
        Put(kChildren, c, j, y, v);
        return v;
      }
      case Combinator::kDescendant:
        return AnyDescendant(c, j, y);
    }
    return false;
  }

  // Some descendant of y satisfies Fwd(c, j, .): a walk of y's subtree in
  // post-order that skips subtrees already answered and stops early on a
  // match, remembering the answer of every element it finishes.
  bool AnyDescendant(const Complex& c, size_t j, const Node* y) {
    if (const bool* v = Find(kDescendant, c, j, y)) return *v;
    struct Frame {
      const Node* n;
      const Node* next;  // the child to look at next
      bool found;
    };
    std::vector<Frame> stack{{y, y->first_element_child(), false}};
    bool last = false;
    while (true) {
      Frame& f = stack.back();
      if (f.found || !f.next) {
        last = f.found;
        Put(kDescendant, c, j, f.n, f.found);
        stack.pop_back();
        if (stack.empty()) return last;
        Frame& parent = stack.back();
        parent.found = last;
        parent.next = parent.next->next_element_sibling();
        continue;
      }
      const Node* z = f.next;
      if (Fwd(c, j, z)) {
        f.found = true;
        continue;
      }
      if (const bool* v = Find(kDescendant, c, j, z)) {
        f.found = *v;
        f.next = z->next_element_sibling();
        continue;
      }
      stack.push_back(Frame{z, z->first_element_child(), false});
    }
  }
};

MatchCache::MatchCache() : memo_(std::make_unique<MatchMemo>()) {}
MatchCache::~MatchCache() = default;
MatchCache::MatchCache(MatchCache&&) noexcept = default;
MatchCache& MatchCache::operator=(MatchCache&&) noexcept = default;
void MatchCache::Clear() { memo_->Clear(); }

namespace {
}  // namespace

base::Result<Selector> Selector::Parse(std::string_view text) {
  Parser parser(text);
  auto list = std::make_shared<SelectorList>();
  list->groups = TRY(parser.ParseList(false, false));
  list->needs_attribute = std::all_of(list->groups.begin(), list->groups.end(), [](const Complex& c) {
    if (c.compounds.empty()) return false;
    const std::vector<Simple>& last = c.compounds.back().simples;
    return std::any_of(last.begin(), last.end(), [](const Simple& x) {
      return x.kind == Simple::kId || x.kind == Simple::kClass ||
             (x.kind == Simple::kAttr && x.op != AttrOp::kNotEquals && !x.any_ns);
    });
  });
  Selector s;
  s.list_ = std::move(list);
  s.text_ = text;
  return s;
}

namespace {

bool ComplexLooksOnlyUp(const Complex& c) {
  for (Combinator k : c.combinators) {
    if (k != Combinator::kDescendant && k != Combinator::kChild) return false;
  }
  for (const Compound& compound : c.compounds) {
    for (const Simple& s : compound.simples) {
      switch (s.kind) {
        case Simple::kId:
        case Simple::kClass:
        case Simple::kAttr:
        case Simple::kRoot:
          break;
        case Simple::kNot:
          if (!std::all_of(s.args.begin(), s.args.end(), ComplexLooksOnlyUp)) return false;
          break;
        default:
          return false;
      }
    }
  }
  return true;
}

}  // namespace

namespace {

// A start tag as CompoundMayMatch reads it: its name and the raw value of
// an attribute (nullptr without one), from a token or a plain tag.
class TokenTagView {
 public:
  explicit TokenTagView(const Token& t) : t_(t) {}
  std::string_view Name() const { return t_.name; }
  const Span* Value(std::string_view attr) const {
    const TokenAttribute* a = t_.Attr(attr);
    return a ? &a->value_span : nullptr;
  }

 private:
  const Token& t_;
};

class PlainTagView {
 public:
  PlainTagView(const PlainTag& t, std::string_view input) : t_(t), in_(input) {}
  std::string_view Name() const { return in_.substr(t_.name.begin, t_.name.size()); }
  const Span* Value(std::string_view attr) const {
    const PlainTag::Attr* a = t_.Find(in_, attr);
    return a ? &a->value : nullptr;
  }

 private:
  const PlainTag& t_;
  std::string_view in_;
};

// False when no element of the start tag can match the compound.
template <class TagView>
bool CompoundMayMatch(const Compound& c, const TagView& tag, std::string_view input) {
  if (!c.any_tag && tag.Name() != c.lower_tag) return false;
  for (const Simple& s : c.simples) {
    switch (s.kind) {
      case Simple::kId: {
        const Span* id = tag.Value("id");
        if (id == nullptr) return false;
        // The raw value is the value unless it holds a reference or a
        // carriage return; ids compare without case in quirks mode.
        const std::string_view raw = input.substr(id->begin, id->size());
        if (raw.find_first_of("&\r") == std::string_view::npos && !EqualFold(raw, s.name)) return false;
        break;
      }
      case Simple::kClass:
        if (tag.Value("class") == nullptr) return false;
        break;
      case Simple::kAttr:
        if (s.op != AttrOp::kNotEquals && !s.any_ns && tag.Value(s.lower_name) == nullptr) return false;
        break;
      default:
        break;
    }
  }
  return true;
}

template <class TagView>
bool ListMayMatch(const SelectorList* list, const TagView& tag, std::string_view input) {
  if (!list) return false;
  return std::any_of(list->groups.begin(), list->groups.end(), [&](const Complex& c) {
    return c.compounds.empty() || CompoundMayMatch(c.compounds.back(), tag, input);
  });
}

}  // namespace

bool Selector::MayMatchStartTag(const Token& tag, std::string_view input) const {
  if (list_ && list_->needs_attribute && tag.attrs.empty()) return false;
  return ListMayMatch(list_.get(), TokenTagView(tag), input);
}

bool Selector::MayMatchStartTag(const PlainTag& tag, std::string_view input) const {
  if (list_ && list_->needs_attribute && tag.attr_count == 0) return false;
  return ListMayMatch(list_.get(), PlainTagView(tag, input), input);
}

bool Selector::MayMatchName(std::string_view lower_name) const {
  if (!list_) return false;
  return std::any_of(list_->groups.begin(), list_->groups.end(), [&](const Complex& c) {
    return c.compounds.empty() || c.compounds.back().any_tag || c.compounds.back().lower_tag == lower_name;
  });
}

bool Selector::LooksOnlyUp() const {
  return !list_ || std::all_of(list_->groups.begin(), list_->groups.end(), ComplexLooksOnlyUp);
}

size_t Selector::DepthBelowAttribute(std::string_view attr) const {
  if (!list_) return 0;
  size_t most = 0;
  for (const Complex& c : list_->groups) {
    if (c.compounds.empty()) return SIZE_MAX;
    const std::vector<Simple>& first = c.compounds[0].simples;
    bool marked = std::any_of(first.begin(), first.end(), [&](const Simple& s) {
      return s.kind == Simple::kAttr && s.op == AttrOp::kExists && !s.any_ns && s.lower_name == attr;
    });
    if (!marked) return SIZE_MAX;
    size_t children = 0;
    for (Combinator k : c.combinators) {
      if (k == Combinator::kDescendant) return SIZE_MAX;
      if (k == Combinator::kChild) children++;
    }
    most = std::max(most, children);
  }
  return most;
}

bool Selector::Matches(const Node* element) const {
  MatchCache cache;
  return Matches(element, &cache);
}

bool Selector::Matches(const Node* element, MatchCache* cache) const {
  return list_ && element && element->is_element() && cache->memo_->List(*list_, element);
}

Node* Selector::QueryFirst(const Node* context) const {
  if (!list_) return nullptr;
  MatchMemo memo;
  for (const Node* n = context->first_child(); n; n = NextInTree(n, context)) {
    if (n->is_element() && memo.List(*list_, n)) return const_cast<Node*>(n);
  }
  return nullptr;
}

std::vector<Node*> Selector::QueryAll(const Node* context) const {
  std::vector<Node*> out;
  if (!list_) return out;
  MatchMemo memo;
  for (const Node* n = context->first_child(); n; n = NextInTree(n, context)) {
    if (n->is_element() && memo.List(*list_, n)) out.push_back(const_cast<Node*>(n));
  }
  return out;
}

Node* Selector::Closest(const Node* element) const {
  if (!list_) return nullptr;
  MatchMemo memo;
  for (const Node* e = element; e && e->is_element(); e = e->parent()) {
    if (memo.List(*list_, e)) return const_cast<Node*>(e);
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
