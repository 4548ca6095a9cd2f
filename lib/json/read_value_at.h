// Reading one value that starts inside a larger text, for the token reader.
//
// Offsets in errors are offsets into the whole text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "lib/base/error.h"
#include "lib/json/read_options.h"
#include "lib/json/value.h"

namespace json {

// Parses the value that starts at text[pos] (no leading white space is
// skipped) and sets *end just past it.
base::Result<Value> ReadValueAt(std::string_view text, size_t pos, const ReadOptions& opts,
                                size_t* end);

// A byte as error texts quote it: 'x', '\n', '\x01'.
std::string QuoteChar(unsigned char c);

}  // namespace json
