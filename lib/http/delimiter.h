// Finding a multipart delimiter in a body's bytes.
//
// The bytes of an upload are searched once each as they pass; this search
// takes 32 of them at a time (where the processor has AVX2) and looks
// closer only where both the first and the last byte of the delimiter
// match, which in file content is rare. Linear in the text times the
// delimiter's length at worst, as a plain search is.
#pragma once

#include <cstddef>
#include <string_view>

namespace http {

// The offset of the first occurrence of needle in text at or after from,
// or npos; the empty needle occurs at from (when from <= text.size()).
size_t FindDelimiter(std::string_view text, std::string_view needle, size_t from = 0);

}  // namespace http
