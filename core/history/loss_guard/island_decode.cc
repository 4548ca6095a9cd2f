// A small JSON tokenizer and the island reader built on it. The tokenizer
// checks the form of each token and the commas and colons between them; the
// reader checks how the brackets pair up.
#include "core/history/loss_guard/island_decode.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include <fmt/core.h>

#include "lib/json/reader.h"

namespace fernwick::dataguard {
namespace {

using dataapi::Object;
using dataapi::Value;

struct Token {
  enum class Kind { kDelim, kText, kNumber, kTrue, kFalse, kNull } kind = Kind::kNull;
  char delim = 0;     // for kDelim: one of [ ] { }
  std::string text;   // decoded text, or the number as written
  double number = 0;  // for kNumber
};

// What a token prints as in an error (as a decoder's token prints).
std::string Shown(const Token& t) {
  switch (t.kind) {
    case Token::Kind::kDelim: return std::string(1, t.delim);
    case Token::Kind::kText: return t.text;
    case Token::Kind::kNumber: return fmt::format("{}", t.number);
    case Token::Kind::kTrue: return "true";
    case Token::Kind::kFalse: return "false";
    case Token::Kind::kNull: return "<nil>";
  }
  return "";
}

bool IsClosing(const Token& t) { return t.kind == Token::Kind::kDelim && (t.delim == ']' || t.delim == '}'); }

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view in) : in_(in) {}

  // The next token. After a value, sep (',' between members, ':' after a
  // key) must come before it unless it is a closing bracket.
  base::Result<Token> Next(char sep = ',') {
    SkipSpace();
    if (pos_ >= in_.size()) return base::Fail("dataguard: unexpected end of JSON input", base::kEOF);
    char c = in_[pos_];
    if (c == ']' || c == '}') {
      ++pos_;
      after_value_ = true;
      Token t;
      t.kind = Token::Kind::kDelim;
      t.delim = c;
      return t;
    }
    if (after_value_) {
      // Between two members a comma (or, after a key, a colon) must come.
      if (c != sep) return Invalid(c, "after a value");
      ++pos_;
      SkipSpace();
      if (pos_ >= in_.size()) return base::Fail("dataguard: unexpected end of JSON input", base::kEOF);
      c = in_[pos_];
      if (c == ']' || c == '}' || c == ',' || c == ':') return Invalid(c, "where a value belongs");
    }
    after_value_ = false;
    if (c == '[' || c == '{') {
      ++pos_;
      Token t;
      t.kind = Token::Kind::kDelim;
      t.delim = c;
      return t;
    }
    after_value_ = true;
    if (c == '"') return Text();
    if (c == '-' || (c >= '0' && c <= '9')) return Number();
    for (auto [word, kind] : {std::pair{std::string_view("true"), Token::Kind::kTrue},
                              std::pair{std::string_view("false"), Token::Kind::kFalse},
                              std::pair{std::string_view("null"), Token::Kind::kNull}}) {
      if (in_.substr(pos_).starts_with(word)) {
        pos_ += word.size();
        Token t;
        t.kind = kind;
        return t;
      }
    }
    return Invalid(c, "looking for a value");
  }

 private:
  void SkipSpace() {
    while (pos_ < in_.size() && (in_[pos_] == ' ' || in_[pos_] == '\t' || in_[pos_] == '\n' || in_[pos_] == '\r')) {
      ++pos_;
    }
  }

  std::unexpected<base::Error> Invalid(char c, std::string_view where) const {
    return base::Fail(fmt::format("dataguard: invalid character '{}' {} at offset {}", c, where, pos_),
                      base::kInvalid);
  }

  // A string token, decoded by the JSON reader (escapes, UTF-8 repair).
  base::Result<Token> Text() {
    size_t start = pos_++;
    while (pos_ < in_.size() && in_[pos_] != '"') pos_ += in_[pos_] == '\\' ? 2 : 1;
    if (pos_ >= in_.size()) return base::Fail("dataguard: unexpected end of JSON input", base::kEOF);
    ++pos_;
    auto v = json::Read(in_.substr(start, pos_ - start));
    if (!v) return base::FailWrap("dataguard: bad text", v.error(), base::kInvalid);
    auto s = v->AsString();
    if (!s) return base::Fail("dataguard: bad text", base::kInvalid);
    Token t;
    t.kind = Token::Kind::kText;
    t.text = std::string(*s);
    return t;
  }

  // A number token: the JSON number grammar, read as a double.
  base::Result<Token> Number() {
    size_t start = pos_;
    auto digits = [&] {
      size_t from = pos_;
      while (pos_ < in_.size() && in_[pos_] >= '0' && in_[pos_] <= '9') ++pos_;
      return pos_ > from;
    };
    if (in_[pos_] == '-') ++pos_;
    if (pos_ < in_.size() && in_[pos_] == '0') {
      ++pos_;
    } else if (!digits()) {
      return base::Fail(fmt::format("dataguard: invalid number at offset {}", start), base::kInvalid);
    }
    if (pos_ < in_.size() && in_[pos_] == '.') {
      ++pos_;
      if (!digits()) return base::Fail(fmt::format("dataguard: invalid number at offset {}", start), base::kInvalid);
    }
    if (pos_ < in_.size() && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < in_.size() && (in_[pos_] == '+' || in_[pos_] == '-')) ++pos_;
      if (!digits()) return base::Fail(fmt::format("dataguard: invalid number at offset {}", start), base::kInvalid);
    }
    Token t;
    t.kind = Token::Kind::kNumber;
    t.text = std::string(in_.substr(start, pos_ - start));
    t.number = std::strtod(t.text.c_str(), nullptr);
    if (!std::isfinite(t.number)) {
      return base::Fail(fmt::format("dataguard: number {} is out of range", t.text), base::kInvalid);
    }
    return t;
  }

  std::string_view in_;
  size_t pos_ = 0;
  bool after_value_ = false;
};

base::Result<Value> ReadValue(Tokenizer& tz, const Token& first, int depth);

// The members of a list or Object up to its closing bracket.
base::Result<Value> ReadContainer(Tokenizer& tz, char open, int depth) {
  if (depth >= kMaxIslandDepth) {
    return base::Fail(fmt::format("dataguard: island nested deeper than {} levels", kMaxIslandDepth),
                      base::kTooLarge);
  }
  const char close = open == '[' ? ']' : '}';
  dataapi::List list;
  Object object;
  for (;;) {
    Token t = TRY(tz.Next());
    if (IsClosing(t)) {
      if (t.delim != close) return base::Fail(fmt::format("dataguard: expected '{}', got {}", close, t.delim));
      break;
    }
    if (open == '[') {
      list.push_back(TRY(ReadValue(tz, t, depth + 1)));
      continue;
    }
    if (t.kind != Token::Kind::kText) return base::Fail(fmt::format("dataguard: expected object key, got {}", Shown(t)));
    Token first = TRY(tz.Next(':'));
    object.Define(t.text, TRY(ReadValue(tz, first, depth + 1)));
  }
  if (open == '[') return Value(std::move(list));
  return Value(std::move(object));
}

base::Result<Value> ReadValue(Tokenizer& tz, const Token& t, int depth) {
  switch (t.kind) {
    case Token::Kind::kDelim:
      if (IsClosing(t)) return base::Fail(fmt::format("dataguard: unexpected delimiter {}", t.delim));
      return ReadContainer(tz, t.delim, depth);
    case Token::Kind::kText: return Value(t.text);
    case Token::Kind::kNumber: return Value(t.number);
    case Token::Kind::kTrue: return Value(true);
    case Token::Kind::kFalse: return Value(false);
    case Token::Kind::kNull: return Value();
  }
  return Value();
}

}  // namespace

base::Result<Value> DecodeIsland(std::string_view text) {
  Tokenizer tz(text);
  Token first = TRY(tz.Next());
  return ReadValue(tz, first, 0);
}

}  // namespace fernwick::dataguard
