// Bytes from the kernel's secure random source (getrandom(2)). Everything
// random that must not be guessed (keys, tokens, handles, UUIDs) is made
// from these. They need no OpenSSL: a program that wants nothing else of it
// (the desktop app) neither loads nor sets it up for a random name.
#pragma once

#include <cstddef>
#include <string>

#include "lib/base/error.h"

namespace base {

// n bytes from the operating system's secure random source. Aborts the
// process if the source fails (it never does on a working system).
std::string RandomBytes(size_t n);

// n bytes from the kernel's secure random source (getrandom(2)), or an error
// ("base: random source: ...") when it cannot give them; for callers that
// must refuse to go on without them rather than end the process.
Result<std::string> SecureRandomBytes(size_t n);

}  // namespace base
