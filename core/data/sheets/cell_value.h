// Typed cell values and the program's own number text.
//
// A cell stores only texts. Typed reads a text as nothing, a boolean ("TRUE"
// and "FALSE" exactly), a number (plain decimal text: optional "-", no
// leading zeros, optional fraction, no exponent, at most 15 significant
// digits, finite and not underflowing) or text. Shown writes a typed value
// back: numbers in plain positional decimal, never an exponent, rounded half
// up to 15 significant digits from the exact binary value.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "core/data/sheets/sheet.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::gridcodec {

// A typed cell value: nothing, a boolean, a finite number or a text.
using TypedValue = std::variant<std::monostate, bool, double, std::string>;

// The typed value of a cell text; text_flag (the cell's T) keeps it text.
TypedValue Typed(std::string_view text, bool text_flag);

// The typed value of a cell: nothing for no cell or a hidden one, else of its
// V when present, else of its text.
TypedValue CellValue(const Cell* cell);

// The text a cell shows for the value.
base::Result<std::string> Shown(const TypedValue& value);
// The same for a JSON value: null, a boolean, a finite number or a text;
// any other value (NaN, infinities, lists, objects) fails.
base::Result<std::string> Shown(const json::Value& value);

// A nonzero finite number's text: up to 15 significant digits, half up.
std::string ShownNumber(double d);

// The count of significant digits of plain decimal text ("0.00120" has 2).
size_t SignificantDigits(std::string_view plain);

// True when text is plain decimal text (see above).
bool IsPlainDecimal(std::string_view text);

// The typed value as JSON (null, bool, number, string).
json::Value ToJson(const TypedValue& v);

}  // namespace fernwick::gridcodec
