#include "core/apps/launchers/window_key.h"

#include <mutex>

#include "core/apps/store/private_write.h"
#include "lib/base/crypto.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/random_bytes.h"

namespace fernwick::pageapps {

namespace {
std::mutex secret_mu;
}

base::Result<std::string> WindowSecret(const std::string& config) {
  std::lock_guard lock(secret_mu);
  std::string path = base::filepath::Join(config, "apps", "window-secret");
  auto read = base::ReadFileLimited(path, kWindowSecretSize + 1);
  if (read && read->size() == kWindowSecretSize) return *read;
  if (!read && !read.error().Is(base::kNotExist) && !read.error().Is(base::kTooLarge)) {
    return std::unexpected(read.error());
  }
  auto fresh = base::SecureRandomBytes(kWindowSecretSize);
  if (!fresh) return std::unexpected(fresh.error());
  if (auto st = WritePrivate(path, *fresh); !st) return std::unexpected(st.error());
  return *fresh;
}

std::string WindowKey(std::string_view secret, std::string_view id) {
  if (secret.empty()) return "";
  std::string data = "wisp-window:";
  data += id;
  return base::HmacSha256Hex(secret, data).substr(0, 32);
}

bool WindowCookieMatches(std::string_view cookie, std::string_view key) {
  if (cookie.empty() || key.empty() || cookie.size() != key.size()) return false;
  return base::ConstantTimeEqual(cookie, key);
}

}  // namespace fernwick::pageapps
