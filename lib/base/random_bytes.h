// Bytes from the operating system's secure random source (OpenSSL's
// RAND_bytes). Everything random that must not be guessed (keys, tokens,
// handles, UUIDs) is made from these.
#pragma once

#include <cstddef>
#include <string>

namespace base {

// n bytes from the operating system's secure random source. Aborts the
// process if the source fails (it never does on a working system).
std::string RandomBytes(size_t n);

}  // namespace base
