#include "core/pages/session/paths.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

#include "core/system/log/quote.h"
#include "lib/base/encoding.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::server::session {
namespace fp = base::filepath;

base::Error ErrRevoked() { return base::Error(std::string(kRevokedText), kCodeRevoked); }
base::Error ErrServedFolder() { return base::Error(std::string(kServedFolderText), kCodeServedFolder); }
base::Error ErrOutsideHome() { return base::Error(std::string(kOutsideHomeText), kCodeOutsideHome); }
base::Error ErrNotExist() { return base::Error(std::string(kNotExistText), base::kNotExist, ENOENT); }

std::string Q(std::string_view s) { return logging::Quote(s); }

std::string NormalizeHome(std::string_view folder) {
  auto resolved = fp::EvalSymlinks(folder);
  if (!resolved) return fp::Clean(folder);
  return fp::Clean(*resolved);
}

base::Result<std::string> ResolveAndValidate(std::string_view path, std::string_view home) {
  auto resolved = fp::EvalSymlinks(path);
  if (!resolved) return base::FailWrap(fmt::format("cannot resolve path {}", Q(path)), resolved.error());
  std::string cleaned = fp::Clean(*resolved);
  auto [inside, ok] = ContainWithinHome(home, cleaned);
  if (!ok) return base::FailWrap(fmt::format("path {} is outside home directory", Q(cleaned)), ErrOutsideHome());
  return inside;
}

base::Result<std::string> GenerateToken() {
  std::string bytes(32, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::FailWrap("cannot generate token", base::Error::FromErrno("getrandom", errno));
    }
    got += static_cast<size_t>(n);
  }
  return base::Base64RawURLEncode(bytes);
}

bool WellFormedToken(std::string_view text) {
  auto raw = base::Base64RawURLDecode(text);
  if (!raw || raw->size() != 32) return false;
  return base::Base64RawURLEncode(*raw) == text;
}

}  // namespace fernwick::server::session
