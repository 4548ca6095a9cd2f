// The A1 formula language: tokens, grammar and the parse tree of a formula.
//
// A formula is "=" and an expression of numbers, strings, booleans, error
// literals, cell/column/row references (optionally "Sheet!"-qualified),
// ranges, calls and operators. Everything works on UTF-16 code units of the
// text after "=" (invalid UTF-8 bytes read as U+FFFD); positions and spans
// are unit indexes, end exclusive. Precedence, lowest first: comparisons,
// "&", "+ -", "* /", "^" (right-associative); unary signs bind tighter than
// all of them and "%" applies to the operand right before it. Nothing here
// computes a value: the tree serves to find references and print them back.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::gridcodec {

// The error codes of the two parse failures (compare with IsUnreadable /
// IsNestingError).
inline constexpr std::string_view kFormulaUnreadableCode = "formula_unreadable";
inline constexpr std::string_view kFormulaDepthCode = "formula_depth";
// The texts of the two parse failures.
inline constexpr std::string_view kUnreadableFormula = "#ERROR!";
inline constexpr std::string_view kNestingMessage = "a formula nests too deeply to read";
// The deepest nesting of expression readings a formula may have.
inline constexpr int kMaxFormulaNesting = 1000;

// One lexical unit.
struct Token {
  std::string typ;  // num str bool err cell col row name op punct invalid
  size_t start = 0, end = 0;
  std::string value;  // str text, upper-cased name, operator, punct char
  double number = 0;
  bool boolean = false;
  std::string code;                  // upper-cased error literal
  std::optional<std::string> sheet;  // sheet named before "!", as written
  std::string col;                   // upper-cased column letters
  double row = 0;
  bool absCol = false, absRow = false;
};

// One end of a reference.
struct RefPart {
  std::string col;  // empty when colNull
  double row = 0;   // 0 when rowNull
  bool colNull = false, rowNull = false;
  bool absCol = false, absRow = false;
};

// One node of the tree; children are indexes into Parsed::nodes.
struct Node {
  std::string typ;  // num str bool err ref range unary postfix binary call
  size_t start = 0, end = 0;
  double number = 0;
  std::string str;
  bool boolean = false;
  std::string code;
  std::string name;
  std::string op;
  std::optional<std::string> sheet;
  RefPart from, to;
  int left = -1, right = -1, arg = -1;
  std::vector<int> args;
};

// A parsed formula: the tree (root index) and the ref/range nodes in text order.
struct Parsed {
  std::vector<Node> nodes;
  int root = -1;
  std::vector<int> refs;
};

// The UTF-16 units of UTF-8 text, each invalid byte as U+FFFD.
std::u16string ToUnits(std::string_view utf8);

// The tokens of the units of a formula after its "="; never fails.
std::vector<Token> Tokenize(std::u16string_view units);

// The parse of the units after "="; fails with the unreadable-formula error
// ("#ERROR!") or the nesting error.
base::Result<Parsed> Parse(std::u16string_view units);

// True when err is the unreadable-formula error.
bool IsUnreadable(const base::Error& err);
// True when err is the nesting error.
bool IsNestingError(const base::Error& err);

// Units a to b as UTF-8 (clamped; empty when b < a; lone surrogates U+FFFD).
std::string JsSlice(std::u16string_view units, ptrdiff_t a, ptrdiff_t b);

// The nearest double of the numeral of n units at position at.
double JsNumber(std::u16string_view units, size_t at, size_t n);

// A row number's text: shortest digits, plain below 1e21, else "1.5e+22".
std::string FormatRow(double row);

}  // namespace fernwick::gridcodec
