#include "lib/json/token_reader.h"

#include "lib/json/read_value_at.h"

namespace json {
namespace {

inline bool IsTokenSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

}  // namespace

TokenReader::TokenReader(std::string_view input, const ReadOptions& opts) : in_(input), opts_(opts) {
  if (input.size() > opts.max_bytes) {
    error_ = base::Error(fmt::format("json: input of {} bytes exceeds the limit of {} bytes at offset {}",
                                     input.size(), opts.max_bytes, opts.max_bytes),
                         base::kTooLarge);
  }
}

void TokenReader::SkipSpace() {
  while (pos_ < in_.size() && IsTokenSpace(in_[pos_])) pos_++;
}

void TokenReader::AfterValue() { expect_ = stack_.empty() ? Expect::kValue : Expect::kCommaOrEnd; }

base::Result<Token> TokenReader::Fail(size_t at, std::string msg, std::string_view code) {
  error_ = base::Error(fmt::format("{} at offset {}", msg, at), code);
  return base::Fail(*error_);
}

base::Result<Token> TokenReader::FailChar(size_t at, std::string_view context) {
  if (at >= in_.size()) return Fail(at, "json: unexpected end of JSON input");
  return Fail(at, fmt::format("json: invalid character {} {}",
                              QuoteChar(static_cast<unsigned char>(in_[at])), context));
}

base::Result<Token> TokenReader::Next() {
  if (error_) return base::Fail(*error_);
  SkipSpace();
  Token t;
  t.offset = pos_;
  bool at_end = pos_ >= in_.size();
  char c = at_end ? '\0' : in_[pos_];

  if (expect_ == Expect::kCommaOrEnd) {
    char open = stack_.back();
    if (at_end) return Fail(pos_, "json: unexpected end of JSON input");
    if (c == ',') {
      pos_++;
      SkipSpace();
      expect_ = open == '{' ? Expect::kKey : Expect::kValue;
      t.offset = pos_;
      at_end = pos_ >= in_.size();
      c = at_end ? '\0' : in_[pos_];
    } else if ((c == '}' && open == '{') || (c == ']' && open == '[')) {
      // handled below as a closing delimiter
    } else {
      return FailChar(pos_, open == '{' ? "after object key:value pair" : "after array element");
    }
  }

  // Closing delimiters.
  if (!at_end && ((c == '}' && (expect_ == Expect::kKeyOrEnd || expect_ == Expect::kCommaOrEnd)) ||
                  (c == ']' && (expect_ == Expect::kValueOrEnd || expect_ == Expect::kCommaOrEnd)))) {
    stack_.pop_back();
    t.kind = c == '}' ? TokenKind::kEndObject : TokenKind::kEndArray;
    t.raw = in_.substr(pos_, 1);
    pos_++;
    AfterValue();
    return t;
  }

  if (expect_ == Expect::kKey || expect_ == Expect::kKeyOrEnd) {
    if (at_end) return Fail(pos_, "json: unexpected end of JSON input");
    if (c != '"') return FailChar(pos_, "looking for beginning of object key string");
    size_t end = 0;
    auto key = ReadValueAt(in_, pos_, opts_, &end);
    if (!key) {
      error_ = key.error();
      return base::Fail(key.error());
    }
    t.kind = TokenKind::kKey;
    t.raw = in_.substr(pos_, end - pos_);
    t.text = std::move(key->string());
    pos_ = end;
    SkipSpace();
    if (pos_ >= in_.size() || in_[pos_] != ':') return FailChar(pos_, "after object key");
    pos_++;
    expect_ = Expect::kValue;
    return t;
  }

  // A value.
  if (at_end) {
    if (stack_.empty()) {
      t.kind = TokenKind::kEnd;
      return t;
    }
    return Fail(pos_, "json: unexpected end of JSON input");
  }
  if (c == '{' || c == '[') {
    if (stack_.size() >= opts_.max_depth) return Fail(pos_, "json: exceeded max depth", base::kTooLarge);
    stack_.push_back(c);
    t.kind = c == '{' ? TokenKind::kBeginObject : TokenKind::kBeginArray;
    t.raw = in_.substr(pos_, 1);
    pos_++;
    expect_ = c == '{' ? Expect::kKeyOrEnd : Expect::kValueOrEnd;
    return t;
  }
  size_t end = 0;
  auto v = ReadValueAt(in_, pos_, opts_, &end);
  if (!v) {
    error_ = v.error();
    return base::Fail(v.error());
  }
  t.raw = in_.substr(pos_, end - pos_);
  switch (v->kind()) {
    case Kind::kNull: t.kind = TokenKind::kNull; break;
    case Kind::kBool:
      t.kind = TokenKind::kBool;
      t.bool_value = v->bool_value();
      break;
    case Kind::kNumber:
      t.kind = TokenKind::kNumber;
      t.text = std::string(t.raw);
      break;
    case Kind::kString:
      t.kind = TokenKind::kString;
      t.text = std::move(v->string());
      break;
    default: break;  // containers start above
  }
  pos_ = end;
  AfterValue();
  return t;
}

base::Result<std::string_view> TokenReader::NextRaw() {
  if (error_) return base::Fail(*error_);
  SkipSpace();
  if (expect_ == Expect::kCommaOrEnd && pos_ < in_.size() && in_[pos_] == ',') {
    pos_++;
    SkipSpace();
    expect_ = stack_.back() == '{' ? Expect::kKey : Expect::kValue;
  }
  bool closing = pos_ < in_.size() && (in_[pos_] == ']' || in_[pos_] == '}');
  if (!(expect_ == Expect::kValue || (expect_ == Expect::kValueOrEnd && !closing))) {
    error_ = base::Error(fmt::format("json: no value to take at offset {}", pos_), base::kInvalid);
    return base::Fail(*error_);
  }
  if (pos_ >= in_.size()) {
    error_ = base::Error(fmt::format("json: unexpected end of JSON input at offset {}", pos_),
                         stack_.empty() ? base::kEOF : base::kInvalid);
    return base::Fail(*error_);
  }
  ReadOptions inner = opts_;
  inner.max_depth = opts_.max_depth > stack_.size() ? opts_.max_depth - stack_.size() : 0;
  size_t end = 0;
  auto v = ReadValueAt(in_, pos_, inner, &end);
  if (!v) {
    error_ = v.error();
    return base::Fail(v.error());
  }
  std::string_view raw = in_.substr(pos_, end - pos_);
  pos_ = end;
  AfterValue();
  return raw;
}

bool TokenReader::More() {
  if (error_) return false;
  SkipSpace();
  if (pos_ >= in_.size()) return false;
  if (stack_.empty()) return true;
  char c = in_[pos_];
  return c != ']' && c != '}';
}

namespace {

// Appends a raw JSON string, escaping HTML characters and line separators
// when asked.
void AppendRawString(std::string* out, std::string_view raw, bool escape_html) {
  if (!escape_html) {
    out->append(raw);
    return;
  }
  for (size_t i = 0; i < raw.size(); i++) {
    char c = raw[i];
    if (c == '<') out->append("\\u003c");
    else if (c == '>') out->append("\\u003e");
    else if (c == '&') out->append("\\u0026");
    else if (c == '\xE2' && i + 2 < raw.size() && raw[i + 1] == '\x80' &&
             (raw[i + 2] == '\xA8' || raw[i + 2] == '\xA9')) {
      out->append(raw[i + 2] == '\xA8' ? "\\u2028" : "\\u2029");
      i += 2;
    } else {
      out->push_back(c);
    }
  }
}

// Rewrites one JSON value token by token; indent empty means compact.
base::Result<std::string> Rewrite(std::string_view text, bool escape_html, std::string_view prefix,
                                  std::string_view indent) {
  TokenReader tr(text);
  std::string out;
  out.reserve(text.size());
  std::vector<bool> first;  // per open container: no element written yet
  bool pretty = !indent.empty();
  bool after_key = false;
  bool done = false;
  auto newline = [&](size_t depth) {
    out.push_back('\n');
    out.append(prefix);
    for (size_t i = 0; i < depth; i++) out.append(indent);
  };
  for (;;) {
    Token t = TRY(tr.Next());
    if (t.kind == TokenKind::kEnd) break;
    if (done) {
      return base::Fail(fmt::format("json: invalid character {} after top-level value at offset {}",
                                    QuoteChar(static_cast<unsigned char>(t.raw[0])), t.offset),
                        base::kInvalid);
    }
    bool closing = t.kind == TokenKind::kEndObject || t.kind == TokenKind::kEndArray;
    if (closing) {
      bool empty = first.back();
      first.pop_back();
      if (pretty && !empty) newline(first.size());
      out.append(t.raw);
    } else {
      if (!after_key && !first.empty()) {
        if (!first.back()) out.push_back(',');
        first.back() = false;
        if (pretty) newline(first.size());
      }
      after_key = false;
      switch (t.kind) {
        case TokenKind::kBeginObject:
        case TokenKind::kBeginArray:
          out.append(t.raw);
          first.push_back(true);
          break;
        case TokenKind::kKey:
          AppendRawString(&out, t.raw, escape_html);
          out.push_back(':');
          if (pretty) out.push_back(' ');
          after_key = true;
          break;
        case TokenKind::kString: AppendRawString(&out, t.raw, escape_html); break;
        default: out.append(t.raw); break;
      }
    }
    if (first.empty() && !after_key && t.kind != TokenKind::kBeginObject &&
        t.kind != TokenKind::kBeginArray) {
      done = true;
    }
  }
  if (!done) return base::Fail(fmt::format("json: unexpected end of JSON input at offset {}", text.size()), base::kInvalid);
  return out;
}

}  // namespace

base::Result<std::string> Compact(std::string_view text, bool escape_html) {
  return Rewrite(text, escape_html, {}, {});
}

base::Result<std::string> Indent(std::string_view text, std::string_view prefix,
                                 std::string_view indent) {
  return Rewrite(text, false, prefix, indent);
}

}  // namespace json
