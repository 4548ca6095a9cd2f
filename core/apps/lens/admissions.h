// The admissions of the app lens that read more than a path: live streams
// and data-loss posts. Each takes the URL check that names what the origin
// may see.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "lib/http/request.h"

namespace fernwick::applens {

using URLCheck = std::function<bool(const std::string& url)>;

inline constexpr size_t kMaxSharedEntries = 256;
// The data-loss body the admission reads at most (one byte over its limit).
inline constexpr size_t kDataLossPeek = 1048577;

// A live stream: on a system route with "s" values, 1 to 256 shared-stream
// entries whose addresses are of this origin and pass check; otherwise the
// "document-url" (else "page-url") query value must pass check.
bool AllowLiveStream(const http::Request& r, bool system, const URLCheck& check);
// A data-loss post: the "file" query value and the page address, where
// given, must pass check; a JSON body's "file" member decides when present;
// without any reference the answer is tokenized (a token binds the page).
// The request goes on with exactly the body bytes read here.
bool AllowDataLossPost(http::Request& r, const URLCheck& check);
bool AllowTokenizedDataLossPost(http::Request& r, const URLCheck& check);

// The page address a request names: "Document-URL", else "Page-URL".
std::string DocumentURLHeader(const http::Request& r);

}  // namespace fernwick::applens
