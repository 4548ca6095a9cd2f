#include "lib/base/random_bytes.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/random.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>

namespace base {

void KeepCryptoUntilExit() { (void)OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); }

std::string RandomBytes(size_t n) {
  std::string out(n, '\0');
  if (n && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    std::fputs("base: the secure random source failed\n", stderr);
    std::abort();
  }
  return out;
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
