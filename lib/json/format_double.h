// Shortest round-trip text of doubles in the form both writers share.
//
// The digits are the shortest that read back to the same double
// (std::to_chars). Finite numbers are written in plain decimal when 0 or
// when the magnitude is in [1e-6, 1e21), otherwise as d[.ddd]e±x with no
// leading zeros in the exponent; this is a page script's Number::toString and
// also Go's encoding/json float form.
#pragma once

#include <string>

namespace json {

// Appends the finite double d. REQUIRES: std::isfinite(d). Negative zero
// gives "-0" when keep_negative_zero, else "0".
void AppendFiniteDouble(std::string* out, double d, bool keep_negative_zero);

}  // namespace json
