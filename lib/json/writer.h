// JSON writers in two styles.
//
// Go style follows Go's encoding/json Marshal/MarshalIndent/Encoder:
//   strings: " \ as \" \\; \b \f \n \r \t short; other bytes below 0x20 as
//   \u00xx (lower-case hex); U+2028/U+2029 as \u2028/\u2029; each byte that is
//   not valid UTF-8 as \ufffd; with escape_html (the default) < > & as \u003c
//   \u003e \u0026; everything else as its UTF-8 bytes.
//   numbers: shortest round-trip digits, plain decimal for 0 and magnitudes in
//   [1e-6, 1e21), else exponent form with sign and no leading zeros (1e+21,
//   1e-7); negative zero is "-0"; NaN and infinities fail with
//   "json: unsupported value: NaN" (or +Inf, -Inf).
// Script style follows a page script's JSON.stringify:
//   strings: only " \ and bytes below 0x20 escaped (\b \f \n \r \t short,
//   others \u00xx); U+2028, U+2029, < > & / and DEL as themselves; each byte
//   that is not valid UTF-8 as U+FFFD's UTF-8 bytes.
//   numbers: as Go style, but negative zero is "0" and NaN/infinities "null".
// In both styles a number that keeps its text (read from JSON or built from
// an integer) is written as that text, unless reformat_numbers is set; a
// number whose double is infinite but keeps text (1e400) is always written as
// its text.
//
// Indentation (indent non-empty) puts each element and member on its own
// line: newline, prefix, indent repeated by depth; members as "key": value;
// empty arrays and objects stay "[]" and "{}". This is Go's MarshalIndent and
// equally JSON.stringify(v, null, n) with prefix "".
#pragma once

#include <string>
#include <string_view>

#include "lib/base/error.h"
#include "lib/json/value.h"

namespace json {

enum class Style : uint8_t { kGo, kScript };

// The order in which object members are written.
enum class KeyOrder : uint8_t {
  kInsertion,  // as stored (Go record fields)
  kSorted,     // ascending by bytes (Go maps)
  kScript,     // array-index keys ascending, then the rest as stored
               // (a page script's property order; see key_order.h)
};

struct WriteOptions {
  Style style = Style::kGo;
  KeyOrder key_order = KeyOrder::kInsertion;
  // Go style only: write < > & as \u003c \u003e \u0026.
  bool escape_html = true;
  // Write finite numbers from their double even when they keep text.
  bool reformat_numbers = false;
  // Indentation; compact when indent is empty (prefix is then unused). The
  // texts they view must outlive the write.
  std::string_view prefix;
  std::string_view indent;
  // Append one line feed after the value (Go's Encoder).
  bool trailing_newline = false;
};

// Go's json.Marshal: compact, HTML escaping on, insertion order.
WriteOptions GoOptions();
// Go's Marshal after SetEscapeHTML(false) (the page data form of objects is
// GoOptions with escape_html off and KeyOrder::kScript).
WriteOptions GoNoHtmlOptions();
// Go's MarshalIndent(v, "", "  ") for record files.
WriteOptions GoIndentOptions();
// JSON.stringify(v): compact, script key order.
WriteOptions ScriptOptions();

// The value as JSON text; fails only in Go style for NaN/infinite numbers.
base::Result<std::string> Write(const Value& v, const WriteOptions& opts = GoOptions());
// Appends the value to *out; on failure *out holds a partial text.
base::Status Append(std::string* out, const Value& v, const WriteOptions& opts = GoOptions());
// A size to reserve before writing v compactly: each string's length and
// an eighth more for escapes, and a few bytes for every other part. Large
// texts (whole pages) are then written into one buffer that never grows.
size_t WrittenSizeHint(const Value& v);
// The value written in script style; never fails.
std::string WriteScript(const Value& v, const WriteOptions& opts = ScriptOptions());

// Appends text as a quoted JSON string in the given style.
void AppendQuoted(std::string* out, std::string_view text, Style style, bool escape_html);
// text as a quoted JSON string in Go style.
std::string Quoted(std::string_view text, bool escape_html = false);
// Appends a double in the style's shortest form. Go style fails for NaN and
// infinities; script style writes null for them.
base::Status AppendDouble(std::string* out, double d, Style style);
// The shortest round-trip decimal form of a finite double as a page script
// prints it (Number::toString): 0.1, 1e+21, 1e-7, -5, "0" for -0; "NaN",
// "Infinity", "-Infinity" for the others.
std::string ScriptNumberText(double d);

}  // namespace json
