#include "core/data/sheets/formula.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "lib/base/utf8.h"

namespace fernwick::gridcodec {
namespace {

bool IsDigit(char16_t c) { return c >= '0' && c <= '9'; }
bool IsLetter(char16_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsWordStart(char16_t c) { return IsLetter(c) || c == '_'; }
bool IsWordPart(char16_t c) { return IsLetter(c) || IsDigit(c) || c == '_' || c == '.'; }
char Upper(char16_t c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : char(c); }

class Tokenizer {
 public:
  explicit Tokenizer(std::u16string_view u) : u_(u) {}

  std::vector<Token> Run() {
    size_t p = 0;
    while (p < u_.size()) {
      char16_t c = u_[p];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        p++;
        continue;
      }
      size_t n = out_.size();
      if (n >= 2 && out_[n - 2].typ == "row" && out_[n - 1].typ == "punct" && out_[n - 1].value == ":" &&
          (IsDigit(c) || c == '$')) {
        p = Coordinate(p, p, std::nullopt);
      } else if (c == '"') {
        p = String(p);
      } else if (c == '#') {
        p = ErrorLiteral(p);
      } else if (c == '%' || c == '(' || c == ')' || c == ',' || c == ':') {
        Push("punct", p, p + 1).value = std::string(1, char(c));
        p++;
      } else if ((c == '<' && (At(p + 1) == '=' || At(p + 1) == '>')) || (c == '>' && At(p + 1) == '=')) {
        Push("op", p, p + 2).value = JsSlice(u_, p, p + 2);
        p += 2;
      } else if (c == '&' || c == '*' || c == '+' || c == '-' || c == '/' || c == '=' || c == '^' || c == '<' ||
                 c == '>') {
        Push("op", p, p + 1).value = std::string(1, char(c));
        p++;
      } else if (IsDigit(c) || (c == '.' && IsDigit(At(p + 1)))) {
        p = Numeral(p);
      } else if (c == '$' || c == '\'' || IsWordStart(c)) {
        p = Word(p);
      } else {
        Push("invalid", p, p + 1);
        p++;
      }
    }
    return std::move(out_);
  }

 private:
  char16_t At(size_t i) const { return i < u_.size() ? u_[i] : 0; }
  size_t Digits(size_t i) const {
    while (IsDigit(At(i))) i++;
    return i;
  }
  Token& Push(const char* typ, size_t s, size_t e) {
    Token& t = out_.emplace_back();
    t.typ = typ;
    t.start = s;
    t.end = e;
    return t;
  }
  size_t Invalid(size_t s, size_t e) {
    if (e <= s) e = s + 1;
    Push("invalid", s, e);
    return e;
  }

  size_t String(size_t p) {
    std::u16string text;
    size_t i = p + 1;
    while (i < u_.size()) {
      if (u_[i] == '"') {
        if (At(i + 1) == '"') {
          text.push_back('"');
          i += 2;
          continue;
        }
        Push("str", p, i + 1).value = JsSlice(text, 0, ptrdiff_t(text.size()));
        return i + 1;
      }
      text.push_back(u_[i++]);
    }
    return Invalid(p, u_.size());
  }

  size_t ErrorLiteral(size_t p) {
    size_t i = p + 1;
    while (IsLetter(At(i)) || IsDigit(At(i)) || At(i) == '/') i++;
    size_t end = 0;
    if (i > p + 1 && (At(i) == '!' || At(i) == '?')) {
      end = i + 1;
    } else if ((At(p + 1) == 'N' || At(p + 1) == 'n') && At(p + 2) == '/' && (At(p + 3) == 'A' || At(p + 3) == 'a')) {
      end = p + 4;
    } else {
      return Invalid(p, p + 1);
    }
    std::string code;
    for (size_t k = p; k < end; k++) code.push_back(Upper(u_[k]));
    Push("err", p, end).code = std::move(code);
    return end;
  }

  size_t Numeral(size_t p) {
    size_t i = p;
    if (u_[i] == '.') {
      i = Digits(i + 1);
    } else {
      i = Digits(i);
      if (At(i) == '.') i = Digits(i + 1);
    }
    if (At(i) == 'e' || At(i) == 'E') {
      size_t k = i + 1;
      if (At(k) == '+' || At(k) == '-') k++;
      if (IsDigit(At(k))) i = Digits(k);
    }
    if (At(i) == ':' && IsDigit(At(i + 1))) {
      Token& a = Push("row", p, i);
      a.row = JsNumber(u_, p, i - p);
      Push("punct", i, i + 1).value = ":";
      size_t e = Digits(i + 1);
      Push("row", i + 1, e).row = JsNumber(u_, i + 1, e - i - 1);
      return e;
    }
    Push("num", p, i).number = JsNumber(u_, p, i - p);
    return i;
  }

  size_t Word(size_t p) {
    if (u_[p] == '\'') {
      std::u16string name;
      size_t i = p + 1;
      while (i < u_.size()) {
        if (u_[i] == '\'') {
          if (At(i + 1) == '\'') {
            name.push_back('\'');
            i += 2;
            continue;
          }
          if (At(i + 1) == '!') return Coordinate(p, i + 2, JsSlice(name, 0, ptrdiff_t(name.size())));
          return Invalid(p, i + 1);
        }
        name.push_back(u_[i++]);
      }
      return Invalid(p, u_.size());
    }
    if (u_[p] == '$') return Coordinate(p, p, std::nullopt);
    size_t i = p + 1;
    while (IsWordPart(At(i))) i++;
    if (At(i) == '!') return Coordinate(p, i + 1, JsSlice(u_, p, i));
    std::string upper;
    for (size_t k = p; k < i; k++) upper.push_back(Upper(u_[k]));
    if (At(i) == '(') {
      Push("name", p, i).value = std::move(upper);
      return i;
    }
    if (upper == "TRUE" || upper == "FALSE") {
      Push("bool", p, i).boolean = upper == "TRUE";
      return i;
    }
    return Coordinate(p, p, std::nullopt);
  }

  // Reads a coordinate at q for a token that starts at s.
  size_t Coordinate(size_t s, size_t q, std::optional<std::string> sheet) {
    size_t i = q;
    bool abs_col = false;
    if (At(i) == '$') {
      abs_col = true;
      i++;
    }
    std::string col;
    while (col.size() < 3 && IsLetter(At(i))) col.push_back(Upper(u_[i++]));
    auto follows_word = [&](size_t k) { return IsLetter(At(k)) || At(k) == '_' || At(k) == '.'; };
    if (!col.empty()) {
      bool abs_row = false;
      size_t k = i;
      if (At(k) == '$') {
        abs_row = true;
        k++;
      }
      size_t e = Digits(k);
      if (e == k && !abs_row) {
        Token& t = Push("col", s, i);
        t.sheet = std::move(sheet);
        t.col = std::move(col);
        t.absCol = abs_col;
        return i;
      }
      if (e > k && !follows_word(e)) {
        Token& t = Push("cell", s, e);
        t.sheet = std::move(sheet);
        t.col = std::move(col);
        t.row = JsNumber(u_, k, e - k);
        t.absCol = abs_col;
        t.absRow = abs_row;
        return e;
      }
      return Invalid(s, e);
    }
    size_t e = Digits(i);
    if (e > i && !follows_word(e)) {
      Token& t = Push("row", s, e);
      t.sheet = std::move(sheet);
      t.row = JsNumber(u_, i, e - i);
      t.absRow = abs_col;  // without a column, the "$" marks the row
      return e;
    }
    return Invalid(s, e);
  }

  std::u16string_view u_;
  std::vector<Token> out_;
};

base::Error Unreadable() { return base::Error(std::string(kUnreadableFormula), kFormulaUnreadableCode); }
base::Error TooDeep() { return base::Error(std::string(kNestingMessage), kFormulaDepthCode); }

int Precedence(const std::string& op) {
  if (op == "=" || op == "<>" || op == "<" || op == ">" || op == "<=" || op == ">=") return 1;
  if (op == "&") return 2;
  if (op == "+" || op == "-") return 3;
  if (op == "*" || op == "/") return 4;
  if (op == "^") return 5;
  return 0;
}

RefPart PartOf(const Token& t) {
  RefPart p;
  p.col = t.col;
  p.row = t.typ == "col" ? 0 : t.row;
  p.colNull = t.typ == "row";
  p.rowNull = t.typ == "col";
  p.absCol = t.absCol;
  p.absRow = t.absRow;
  return p;
}

class Parser {
 public:
  explicit Parser(std::vector<Token> toks) : t_(std::move(toks)) {}

  base::Result<Parsed> Run() {
    auto root = Expr(0);
    if (!root) return std::unexpected(root.error());
    if (i_ < t_.size()) return std::unexpected(Unreadable());
    out_.root = *root;
    return std::move(out_);
  }

 private:
  const Token* Peek() const { return i_ < t_.size() ? &t_[i_] : nullptr; }
  static bool IsPunct(const Token* t, char c) { return t && t->typ == "punct" && t->value.size() == 1 && t->value[0] == c; }
  int Add(Node n) {
    out_.nodes.push_back(std::move(n));
    return int(out_.nodes.size() - 1);
  }
  Node& N(int i) { return out_.nodes[size_t(i)]; }

  base::Result<int> Expr(int m) {
    if (++depth_ > kMaxFormulaNesting) return std::unexpected(TooDeep());
    auto cur = Operand();
    if (!cur) return cur;
    int node = *cur;
    for (;;) {
      const Token* t = Peek();
      if (IsPunct(t, '%')) {
        i_++;
        Node n;
        n.typ = "postfix";
        n.op = "%";
        n.start = N(node).start;
        n.end = t->end;
        n.arg = node;
        node = Add(std::move(n));
        continue;
      }
      if (t && t->typ == "op") {
        int p = Precedence(t->value);
        if (p > m) {
          i_++;
          std::string op = t->value;
          auto right = Expr(op == "^" ? p - 1 : p);
          if (!right) return right;
          Node n;
          n.typ = "binary";
          n.op = std::move(op);
          n.start = N(node).start;
          n.end = N(*right).end;
          n.left = node;
          n.right = *right;
          node = Add(std::move(n));
          continue;
        }
      }
      break;
    }
    depth_--;
    return node;
  }

  base::Result<int> Operand() {
    if (i_ >= t_.size()) return std::unexpected(Unreadable());
    const Token& t = t_[i_++];
    Node n;
    n.start = t.start;
    n.end = t.end;
    if (t.typ == "op" && (t.value == "+" || t.value == "-")) {
      auto arg = Expr(6);
      if (!arg) return arg;
      n.typ = "unary";
      n.op = t.value;
      n.arg = *arg;
      n.end = N(*arg).end;
      return Add(std::move(n));
    }
    if (t.typ == "num") {
      n.typ = "num";
      n.number = t.number;
      return Add(std::move(n));
    }
    if (t.typ == "str") {
      n.typ = "str";
      n.str = t.value;
      return Add(std::move(n));
    }
    if (t.typ == "bool") {
      n.typ = "bool";
      n.boolean = t.boolean;
      return Add(std::move(n));
    }
    if (t.typ == "err") {
      n.typ = "err";
      n.code = t.code;
      return Add(std::move(n));
    }
    if (t.typ == "cell" || t.typ == "col" || t.typ == "row") return Reference(t);
    if (t.typ == "name") {
      if (!IsPunct(Peek(), '(')) return std::unexpected(Unreadable());
      i_++;
      n.typ = "call";
      n.name = t.value;
      if (IsPunct(Peek(), ')')) {
        n.end = t_[i_++].end;
        return Add(std::move(n));
      }
      for (;;) {
        auto arg = Expr(0);
        if (!arg) return arg;
        n.args.push_back(*arg);
        const Token* next = Peek();
        if (IsPunct(next, ',')) {
          i_++;
          continue;
        }
        if (IsPunct(next, ')')) {
          n.end = next->end;
          i_++;
          return Add(std::move(n));
        }
        return std::unexpected(Unreadable());
      }
    }
    if (IsPunct(&t, '(')) {
      auto inner = Expr(0);
      if (!inner) return inner;
      if (!IsPunct(Peek(), ')')) return std::unexpected(Unreadable());
      i_++;
      return inner;
    }
    return std::unexpected(Unreadable());
  }

  base::Result<int> Reference(const Token& t) {
    Node n;
    n.start = t.start;
    n.end = t.end;
    if (IsPunct(Peek(), ':')) {
      i_++;
      if (i_ >= t_.size()) return std::unexpected(Unreadable());
      const Token& u = t_[i_++];
      if (u.typ != "cell" && u.typ != "col" && u.typ != "row") return std::unexpected(Unreadable());
      bool t_col = t.typ != "row", u_col = u.typ != "row";
      if (t_col != u_col) return std::unexpected(Unreadable());
      if (t.typ == "col" && u.typ != "col") return std::unexpected(Unreadable());
      if (t.sheet && u.sheet && *t.sheet != *u.sheet) return std::unexpected(Unreadable());
      n.typ = "range";
      n.sheet = t.sheet ? t.sheet : u.sheet;
      n.from = PartOf(t);
      n.to = PartOf(u);
      n.end = u.end;
    } else {
      if (t.typ != "cell") return std::unexpected(Unreadable());
      n.typ = "ref";
      n.sheet = t.sheet;
      n.from = n.to = PartOf(t);
    }
    int at = Add(std::move(n));
    out_.refs.push_back(at);
    return at;
  }

  std::vector<Token> t_;
  size_t i_ = 0;
  int depth_ = 0;
  Parsed out_;
};

}  // namespace

std::u16string ToUnits(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    auto r = base::DecodeRune(utf8);
    utf8.remove_prefix(r.size);
    if (r.rune >= 0x10000) {
      char32_t v = r.rune - 0x10000;
      out.push_back(char16_t(0xD800 + (v >> 10)));
      out.push_back(char16_t(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(char16_t(r.rune));
    }
  }
  return out;
}

std::vector<Token> Tokenize(std::u16string_view units) { return Tokenizer(units).Run(); }

base::Result<Parsed> Parse(std::u16string_view units) { return Parser(Tokenize(units)).Run(); }

bool IsUnreadable(const base::Error& err) { return err.code() == kFormulaUnreadableCode; }
bool IsNestingError(const base::Error& err) { return err.code() == kFormulaDepthCode; }

std::string JsSlice(std::u16string_view units, ptrdiff_t a, ptrdiff_t b) {
  if (b > ptrdiff_t(units.size())) b = ptrdiff_t(units.size());
  if (a < 0) a = 0;
  std::string out;
  for (ptrdiff_t i = a; i < b; i++) {
    char16_t c = units[size_t(i)];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < b && units[size_t(i + 1)] >= 0xDC00 && units[size_t(i + 1)] <= 0xDFFF) {
      char32_t r = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(units[size_t(i + 1)]) - 0xDC00);
      base::AppendRune(out, r);
      i++;
    } else {
      base::AppendRune(out, c >= 0xD800 && c <= 0xDFFF ? base::kRuneError : char32_t(c));
    }
  }
  return out;
}

double JsNumber(std::u16string_view units, size_t at, size_t n) {
  std::string text;
  for (size_t i = at; i < at + n && i < units.size(); i++) text.push_back(char(units[i]));
  return std::strtod(text.c_str(), nullptr);
}

std::string FormatRow(double row) {
  if (std::isinf(row)) return row > 0 ? "Infinity" : "-Infinity";
  if (std::isnan(row)) return "NaN";
  if (row == 0) return "0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, row, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  bool neg = sci[0] == '-';
  if (neg) sci.erase(0, 1);
  size_t e = sci.find('e');
  std::string digits = sci.substr(0, e);
  int exp = std::atoi(sci.c_str() + e + 1);
  if (digits.size() > 1) digits.erase(1, 1);  // drop the "."
  std::string out = neg ? "-" : "";
  if (std::fabs(row) >= 1e21) {
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += "e+" + std::to_string(exp);
    return out;
  }
  if (exp < 0) {
    out += "0." + std::string(size_t(-exp - 1), '0') + digits;
  } else if (size_t(exp) + 1 >= digits.size()) {
    out += digits + std::string(size_t(exp) + 1 - digits.size(), '0');
  } else {
    out += digits.substr(0, size_t(exp) + 1) + "." + digits.substr(size_t(exp) + 1);
  }
  return out;
}

}  // namespace fernwick::gridcodec
