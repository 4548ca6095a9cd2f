// Streaming JSON token reader, like Go's json.Decoder.Token.
//
// Next() gives one token at a time: the delimiters { } [ ], object keys,
// strings, numbers (their text exactly as written), booleans and null; the
// commas and colons are checked but not returned. The grammar is checked as
// the tokens come (RFC 8259, as the reader in reader.h, with the same error
// texts "json: ... at offset N"). Several top-level values may follow each
// other (white space between them optional, as in a JSON-lines stream); kEnd
// comes at the end of input between values.
//
// NextRaw() takes the whole next value (a scalar, or an array or object with
// everything inside it) and gives its bytes as they stand in the input, for
// fields that are kept as raw JSON text.
//
// Compact and Indent rewrite JSON text without decoding it, as Go's
// json.Compact and json.Indent do: strings and numbers keep their bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"
#include "lib/json/reader.h"

namespace json {

enum class TokenKind : uint8_t {
  kBeginObject,
  kEndObject,
  kBeginArray,
  kEndArray,
  kKey,     // an object key; text holds it decoded
  kString,  // text holds it decoded
  kNumber,  // text holds the number exactly as written
  kBool,
  kNull,
  kEnd,  // end of input, between top-level values
};

struct Token {
  TokenKind kind = TokenKind::kEnd;
  // The token's bytes in the input (a string with its quotes and escapes).
  std::string_view raw;
  // Byte offset of the token in the input.
  size_t offset = 0;
  // Decoded key or string, or the number text.
  std::string text;
  bool bool_value = false;
};

class TokenReader {
 public:
  // The input must outlive the reader. opts.max_depth limits nesting;
  // opts.invalid_utf8 applies to decoded strings; opts.max_bytes to the input.
  explicit TokenReader(std::string_view input, const ReadOptions& opts = {});

  // The next token, or the first grammar error (which then repeats).
  base::Result<Token> Next();
  // The bytes of the next whole value, which must come where a value may
  // (not where a key or a closing delimiter is due).
  base::Result<std::string_view> NextRaw();
  // True when the array or object being read has another element before its
  // end (Go's Decoder.More); at top level, true when input remains.
  bool More();
  // Nesting depth of the current position (0 at top level).
  size_t depth() const { return stack_.size(); }
  // Offset just past the last token read.
  size_t offset() const { return pos_; }

 private:
  enum class Expect : uint8_t {
    kValue,          // top level, or after "[" / "," in an array / ":" in an object
    kValueOrEnd,     // just after "["
    kKeyOrEnd,       // just after "{"
    kKey,            // after "," in an object
    kCommaOrEnd,     // after a value inside an array or object
  };

  base::Result<Token> Fail(size_t at, std::string msg, std::string_view code = base::kInvalid);
  base::Result<Token> FailChar(size_t at, std::string_view context);
  void SkipSpace();
  void AfterValue();

  std::string_view in_;
  ReadOptions opts_;
  size_t pos_ = 0;
  std::vector<char> stack_;  // '{' or '['
  Expect expect_ = Expect::kValue;
  std::optional<base::Error> error_;
};

// The JSON text without insignificant white space; with escape_html, < > &
// U+2028 and U+2029 inside strings are written as \u003c \u003e \u0026
// \u2028 \u2029 (what Go's Marshal does with raw JSON values).
base::Result<std::string> Compact(std::string_view text, bool escape_html = false);

// The JSON text with each element and member on its own line, beginning
// with prefix and indent repeated by depth ("key": value), empty arrays and
// objects kept as [] and {}; strings and numbers keep their bytes.
base::Result<std::string> Indent(std::string_view text, std::string_view prefix,
                                 std::string_view indent);

}  // namespace json
