#include "core/apps/channel/socket_path.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "lib/base/crypto.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::pageapps {

namespace fp = base::filepath;

std::string SocketPath(const std::string& config) {
  std::string preferred = fp::Join(config, "apps", "sock");
  if (preferred.size() < 100) return preferred;
  std::string base;
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && v[0] == '/') {
      base = v;
      break;
    }
  }
  if (base.empty()) base = "/tmp";
  std::string folder = "fernwick-apps-" + base::Sha256Hex(config).substr(0, 8);
  return fp::Join(base, folder, "sock");
}

base::Result<int> Listen(const std::string& path) {
  std::string dir = fp::Dir(path);
  // In a folder every account may write to, another account could make the
  // socket's folder first and keep the windows out: such a place is refused.
  struct stat st{};
  if (const std::string outer = fp::Dir(dir); ::stat(outer.c_str(), &st) == 0 && (st.st_mode & S_IWOTH) != 0) {
    return std::unexpected(base::Error(
        fmt::format("pageapps: {} is shared with other accounts, so the launcher socket is not opened there; set "
                    "XDG_RUNTIME_DIR or TMPDIR to a folder of your own",
                    outer),
        base::kPermission));
  }
  if (auto made = base::MkdirAll(dir, 0700); !made) return std::unexpected(made.error());
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(base::Error::FromErrno("pageapps: " + dir, errno));
  if (!S_ISDIR(st.st_mode)) {
    return std::unexpected(base::Error(fmt::format("pageapps: {} is not a folder", dir), base::kPermission));
  }
  if (st.st_uid != ::geteuid()) {
    return std::unexpected(base::Error(fmt::format("pageapps: {} belongs to another account", dir), base::kPermission));
  }
  if (::chmod(dir.c_str(), 0700) != 0) return std::unexpected(base::Error::FromErrno("pageapps: " + dir, errno));
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(base::Error::FromErrno("pageapps: " + path, errno));
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    return std::unexpected(base::Error(fmt::format("pageapps: socket path too long: {}", path), base::kInvalid));
  }
  std::memcpy(addr.sun_path, path.data(), path.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(base::Error::FromErrno("pageapps: socket", errno));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    int err = errno;
    ::close(fd);
    return std::unexpected(base::Error::FromErrno("pageapps: listen " + path, err));
  }
  if (::chmod(path.c_str(), 0600) != 0) {
    int err = errno;
    ::close(fd);
    return std::unexpected(base::Error::FromErrno("pageapps: " + path, err));
  }
  return fd;
}

}  // namespace fernwick::pageapps
