#include "core/shell/dashboard/confined.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "lib/base/open_at2.h"
#include "lib/base/strings.h"

namespace fernwick::dashboard {

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

Fd& Fd::operator=(Fd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

base::Result<Confined> Confined::Open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return base::FailErrno("dashboard: open folder", errno);
  Confined c;
  c.fd_ = Fd(fd);
  return c;
}

base::Result<Fd> Confined::OpenBeneath(std::string_view rel, int flags) const {
  open_how how{};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const std::string name(rel.empty() ? std::string_view(".") : rel);
  // EAGAIN: the kernel could not rule out a ".." raced out of the folder.
  for (;;) {
    const int fd = base::OpenAt2(fd_.get(), name, how);
    if (fd >= 0) return Fd(fd);
    if (errno != EAGAIN) return base::FailErrno("dashboard: open " + name, errno);
  }
}

base::Result<struct stat> Confined::Stat(std::string_view rel) const {
  auto fd = OpenBeneath(rel, O_PATH);
  if (!fd) return std::unexpected(fd.error());
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return base::FailErrno("dashboard: stat", errno);
  return st;
}

base::Result<std::vector<Entry>> Confined::List(std::string_view rel) const {
  auto fd = OpenBeneath(rel, O_RDONLY | O_DIRECTORY);
  if (!fd) return std::unexpected(fd.error());
  int dup = ::dup(fd->get());
  if (dup < 0) return base::FailErrno("dashboard: list", errno);
  DIR* dir = ::fdopendir(dup);
  if (!dir) {
    ::close(dup);
    return base::FailErrno("dashboard: list", errno);
  }
  std::vector<std::string> names;
  while (dirent* d = ::readdir(dir)) {
    std::string_view n = d->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  const std::string prefix = (rel.empty() || rel == ".") ? "" : std::string(rel) + "/";
  std::vector<Entry> out;
  for (std::string& n : names) {
    Entry e{std::move(n), {}};
    if (::fstatat(fd->get(), e.name.c_str(), &e.info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(e.info.st_mode)) {
      auto target = Stat(prefix + e.name);
      if (!target) continue;
      e.info = *target;
    }
    out.push_back(std::move(e));
  }
  return out;
}

base::Status Confined::MakeFolders(std::string_view rel) const {
  if (rel.empty() || rel == ".") return base::Ok();
  std::string done;
  for (const std::string& part : base::Split(rel, "/")) {
    if (part.empty()) continue;
    auto parent = OpenBeneath(done, O_RDONLY | O_DIRECTORY);
    if (!parent) return std::unexpected(parent.error());
    if (::mkdirat(parent->get(), part.c_str(), 0755) != 0 && errno != EEXIST) {
      return base::FailErrno("dashboard: make folder " + part, errno);
    }
    done += done.empty() ? part : "/" + part;
  }
  auto last = OpenBeneath(done, O_RDONLY | O_DIRECTORY);
  if (!last) return std::unexpected(last.error());
  return base::Ok();
}

base::Result<Fd> Confined::OpenFolder(std::string_view rel) const { return OpenBeneath(rel, O_RDONLY | O_DIRECTORY); }

}  // namespace fernwick::dashboard
