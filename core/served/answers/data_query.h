// How a request asks a served page for its data: the `data` query
// parameter that carries extraction rules, and the page a plain page
// address with such a query names.
//
// ReadDataQuery looks at every "&"-separated part of the query: a part
// whose key decodes (with "+" read as a space, then one percent-decoding)
// to exactly "data" is a data entry. A request with no data entry is no
// data request. Otherwise the first of these answers: any part of the
// query that contains ";" or fails to decode makes it malformed; more than
// one data entry asks for exactly one; a data entry without value or with
// an empty one is missing; else its decoded value is the rules text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/served/answers/answers.h"

namespace fernwick::servedfront {

// The example the rules answers give.
inline constexpr std::string_view kDataRulesExample = "?data={title:\"h1\",items:\".item\"}";

struct DataQuery {
  bool found = false;                   // the request is a data request
  std::string rules;                    // found without error: never empty
  std::optional<OrderedObject> error;   // the 400 answer's members
};

// The data query of a raw query (the text after the first "?", escaped).
DataQuery ReadDataQuery(std::string_view raw_query);
// "+" as a space, then one percent-decoding; none when that fails.
std::optional<std::string> DecodeQueryComponent(std::string_view text);
// The page a plain route path names for a data request: its shortest
// leading part ending in ".html" or ".fernwick" (any case) that is followed
// by the end or a "/" ("/notes/a.HTML/x" gives "notes/a.HTML"), or
// "index.html" for "/"; none otherwise.
std::optional<std::string> PlainDataName(std::string_view path);

}  // namespace fernwick::servedfront
