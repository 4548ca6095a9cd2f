#include "lib/base/random_bytes.h"

#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>

namespace base {

std::string RandomBytes(size_t n) {
  std::string out(n, '\0');
  if (n && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    std::fputs("base: the secure random source failed\n", stderr);
    std::abort();
  }
  return out;
}

}  // namespace base
