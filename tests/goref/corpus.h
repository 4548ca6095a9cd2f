// The generated corpus of the differential test: the same inputs every run
// (a fixed seed), one input a line as "KIND HEX", the input's bytes in
// lower-case hexadecimal so that any byte can be given.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace goref {

// The inputs of one kind ("quote", "url", "hostport", "escape", "json"):
//   quote     every code point from U+0000 to U+10FFFF as UTF-8 (the
//             surrogates in their three-byte form, which is not valid
//             UTF-8), then byte strings with invalid and truncated sequences
//   url       addresses put together from typical and faulty parts, the
//             same with a few characters inserted, removed or replaced, and
//             random strings of URL characters
//   hostport  every string of up to 5 characters over "[]:a1%", then
//             addresses and random strings with other characters
//   escape    every single byte, "%XY" over a set of bytes, and random
//             strings of escape and query characters
//   json      random values (depth up to 5; strings with every kind of
//             escape, raw control and non-ASCII characters and invalid
//             UTF-8; numbers of every form within the double range) and
//             malformed texts
std::vector<std::string> Inputs(std::string_view kind);

// The corpus text for inputs of kind: "KIND HEX\n" for each.
std::string CorpusText(std::string_view kind, const std::vector<std::string>& inputs);

}  // namespace goref
