#include "app/apphost/launcher_info.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/apps/launchers/apphost_key.h"

namespace fernwick::apphost {

namespace {
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}
}  // namespace

std::optional<LauncherInfo> LauncherInfo::Read() {
  LauncherInfo info{Env("FERNWICK_APP_ID"), Env("FERNWICK_APP_SOCKET"), std::string(pageapps::kHostBundleID),
                    Env("FERNWICK_APP_HOST"), Env("FERNWICK_APP_OWNER")};
  if (info.install_id.empty() || info.socket_path.empty()) return std::nullopt;
  return info;
}

std::string ReadSecret(int fd) {
  constexpr size_t kMax = 64 * 1024;
  std::string line;
  // A byte at a time: what follows the line stays unread.
  while (line.size() < kMax) {
    char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1) return "";
    if (c == '\n') break;
    line += c;
  }
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) line.pop_back();
  size_t lead = line.find_first_not_of(" \t");
  line.erase(0, lead == std::string::npos ? line.size() : lead);
  if (line.size() != 64) return "";
  for (char c : line)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return "";
  return line;
}

}  // namespace fernwick::apphost
