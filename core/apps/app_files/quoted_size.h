// The length of a text as the worker protocol writes it inside a JSON
// string (quotes included): the Go-style escapes of the protocol's writer,
// where a control character, <, >, &, U+2028, U+2029 and each byte that is
// not UTF-8 take six bytes. Counted, never built, so a 16 MiB text costs no
// copy.
#pragma once

#include <cstddef>
#include <string_view>

namespace fernwick::appfiles {

size_t QuotedSize(std::string_view text);

}  // namespace fernwick::appfiles
