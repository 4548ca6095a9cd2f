// The window secret and each app's window key.
//
// The secret is 32 random bytes kept raw in <config>/apps/window-secret
// (0600). An app's window key is the first 32 hexadecimal digits of
// HMAC-SHA256 under the secret over "wisp-window:" and the install id; the
// window carries it as its "wisp-window" cookie, and the core trusts a
// request on the app's origin only when that cookie equals the key.
#pragma once

#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::pageapps {

inline constexpr size_t kWindowSecretSize = 32;

// The secret of the configuration folder `config`: read from disk at every
// call (nothing cached); a missing file or one of another length is replaced
// by fresh bytes; any other read failure is returned and the file left.
// Concurrent first calls make one secret.
base::Result<std::string> WindowSecret(const std::string& config);

// 32 lower-case hexadecimal digits; "" when secret is empty.
std::string WindowKey(std::string_view secret, std::string_view id);

// Whether a window cookie value is the app's key: both non-empty, the same
// length and the same bytes (compared in constant time).
bool WindowCookieMatches(std::string_view cookie, std::string_view key);

}  // namespace fernwick::pageapps
