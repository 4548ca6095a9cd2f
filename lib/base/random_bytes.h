// Bytes from the operating system's secure random source (OpenSSL's
// RAND_bytes). Everything random that must not be guessed (keys, tokens,
// handles, UUIDs) is made from these.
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

// Keeps OpenSSL set up until the process is gone: without this it tears
// itself down at exit before the destructors of objects made earlier run,
// and one of those that still needs random bytes (or a digest) then
// crashes. Called first thing by a program's main.
void KeepCryptoUntilExit();

}  // namespace base
