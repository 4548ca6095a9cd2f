// Hexadecimal and base64 (RFC 4648) text forms, random identifiers and UUIDs.
//
// Hex is written in lower case and read in either case. Base64 comes in Go's
// four encodings: standard and URL alphabets, each padded or raw (unpadded).
// Decoders skip '\r' and '\n' as Go's do, require padding in the padded forms
// and refuse it in the raw ones; bad input gives kInvalid.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace base {

// Lower-case hexadecimal of data.
std::string HexEncode(std::string_view data);
// Whether s is exactly n lower-case hexadecimal digits (as HexEncode and
// RandomHex write them).
bool IsLowerHex(std::string_view s, size_t n);
// Bytes of hexadecimal text (either case); odd length or bad digits give kInvalid.
Result<std::string> HexDecode(std::string_view hex);

std::string Base64Encode(std::string_view data);        // standard, padded
void Base64AppendTo(std::string* out, std::string_view data);  // Base64Encode's text appended to *out
std::string Base64URLEncode(std::string_view data);     // URL alphabet, padded
std::string Base64RawEncode(std::string_view data);     // standard, no padding
std::string Base64RawURLEncode(std::string_view data);  // URL alphabet, no padding
Result<std::string> Base64Decode(std::string_view text);
Result<std::string> Base64URLDecode(std::string_view text);
Result<std::string> Base64RawDecode(std::string_view text);
Result<std::string> Base64RawURLDecode(std::string_view text);

// 2*nbytes lower-case hex digits from nbytes secure random bytes.
std::string RandomHex(size_t nbytes);
// 32 hex digits (16 random bytes): handles.
std::string RandomHandle();
// 64 hex digits (32 random bytes): tokens and secrets.
std::string RandomToken();
// A random version-4 UUID in lower case, "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx".
std::string NewUUIDv4();
// True when s has the UUID shape 8-4-4-4-12 of hex digits (either case).
bool IsUUID(std::string_view s);

}  // namespace base
