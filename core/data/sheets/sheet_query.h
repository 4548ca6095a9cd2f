// Sheet query parameters of a data read: shape, sheet, range and render in
// the request URL's query text.
//
// ParseSheetQuery answers the parameters present (in that fixed order,
// whatever the URL's order), nothing when none is present (an ordinary data
// read), or a "bad_query" refusal: a name given more than once, given empty,
// or combined with "data". Keys and values are decoded as a form would:
// "+" is a space, "%XX" a byte, invalid UTF-8 becomes U+FFFD.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/data/sheets/range.h"
#include "lib/json/value.h"

namespace fernwick::gridcodec {

inline constexpr std::string_view kBadQuery = "bad_query";

// One decoded key and value of a query text.
using QueryPair = std::pair<std::string, std::string>;

// The pairs of a raw query text, in order; empty pieces are skipped.
std::vector<QueryPair> FormPairs(std::string_view raw);
// One raw key or value decoded.
std::string FormDecode(std::string_view raw);

// The sheet query object ({"shape","sheet","range","render"} members present,
// values as texts), none when the query names none of them, or a refusal.
Refusable<std::optional<json::Object>> ParseSheetQuery(std::string_view raw);

}  // namespace fernwick::gridcodec
