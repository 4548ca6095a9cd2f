#include "lib/base/random_bytes.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace base {

std::string RandomBytes(size_t n) {
  auto bytes = SecureRandomBytes(n);
  if (!bytes) {
    std::fputs("base: the secure random source failed\n", stderr);
    std::abort();
  }
  return *std::move(bytes);
}

Result<std::string> SecureRandomBytes(size_t n) {
  std::string out(n, '\0');
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::getrandom(out.data() + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return FailErrno("base: random source", errno);
    }
    got += static_cast<size_t>(r);
  }
  return out;
}

}  // namespace base
