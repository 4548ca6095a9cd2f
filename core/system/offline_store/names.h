// Names the offline copy store files copies under: origin names, address
// keys and blob names, and the errors the store answers.
#pragma once

#include <string>
#include <string_view>

#include "lib/base/error.h"
#include "lib/http/url.h"

namespace fernwick::mirror {

// Error codes; callers tell the store's failures apart by these, never by
// their texts.
inline constexpr std::string_view kNotOrigin = "mirror_not_origin";
inline constexpr std::string_view kNotAddress = "mirror_not_address";
inline constexpr std::string_view kOverPerFile = "mirror_over_per_file";
inline constexpr std::string_view kKindNotKept = "mirror_kind_not_kept";

base::Error NotOriginError();
base::Error NotAddressError();
base::Error OverPerFileError();
base::Error KindNotKeptError();

// The shared origin, whose copies every site may use.
inline constexpr std::string_view kSharedOrigin = "*";

// "*", or 1 to 252 characters of [a-z0-9.-] that begin and end with a
// letter or digit.
bool IsOriginName(std::string_view name);
// 64 lower-case hexadecimal digits.
bool IsBlobName(std::string_view name);

// The key of an address: an absolute http or https URL of at most 8192
// bytes with a host and no user information, written back in canonical
// form without its fragment.
base::Result<std::string> NormalizeURL(std::string_view address);
// The same for the address text parsed already as parsed.
base::Result<std::string> NormalizeParsedURL(std::string_view address, http::URL parsed);

// A declared content type that says nothing: empty, application/octet-stream
// or binary/octet-stream (parameters and case ignored).
bool Untyped(std::string_view type);

}  // namespace fernwick::mirror
