// Strict JSON reader (RFC 8259).
//
// Read parses exactly one JSON text (white space around it allowed) into a
// Value. Numbers keep their text (see value.h). Strings are decoded to UTF-8;
// \u escapes that form a surrogate pair give one character, a lone surrogate
// escape gives U+FFFD, and bytes that are not valid UTF-8 are handled as
// ReadOptions::invalid_utf8 says (by default each such byte becomes U+FFFD,
// as Go's decoder does). Objects with a repeated key keep the key at its
// first position with the last value.
//
// Errors are values whose text starts "json: " and ends " at offset N", N
// being the byte offset of the fault in the input; the offset is also given
// through ReadInfo. Codes: base::kInvalid for malformed input, base::kTooLarge
// for the size and depth limits.
#pragma once

#include <cstddef>
#include <string_view>

#include "lib/base/error.h"
#include "lib/json/read_options.h"
#include "lib/json/value.h"

namespace json {

// Where a read stopped.
struct ReadInfo {
  // On success: the offset just past the value (and, for Read, past the
  // trailing white space). On failure: the offset of the fault.
  size_t offset = 0;
};

// Parses text as one JSON value. Trailing non-space bytes are an error.
base::Result<Value> Read(std::string_view text, const ReadOptions& opts = {},
                         ReadInfo* info = nullptr);

// Parses the first JSON value of text (after leading white space) and sets
// info->offset just past it, so a stream of concatenated or line-separated
// values can be read one by one. End of input before any value fails with
// code base::kEOF. Here opts.max_bytes bounds the bytes from the value's
// start, so a long stream of small values is fine.
base::Result<Value> ReadPrefix(std::string_view text, const ReadOptions& opts = {},
                               ReadInfo* info = nullptr);

// True when text is one complete, well-formed JSON value (white space around
// it allowed).
bool Valid(std::string_view text, const ReadOptions& opts = {});

}  // namespace json
