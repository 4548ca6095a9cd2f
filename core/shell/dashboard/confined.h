// A folder handle that keeps every access inside the folder: names are
// resolved beneath the folder's descriptor (openat2 with RESOLVE_BENEATH),
// so an absolute name, ".." past the top or a symbolic link that points
// outside fails; a link that stays inside is followed.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::dashboard {

// An open descriptor, closed on destruction.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up to the caller.
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// One entry of a folder, with the information of what it names (a link's
// target's).
struct Entry {
  std::string name;
  struct stat info {};
};

class Confined {
 public:
  // Opens the folder at path; it must be a folder.
  static base::Result<Confined> Open(const std::string& path);
  // The information of rel ("." the folder itself), links inside followed.
  base::Result<struct stat> Stat(std::string_view rel) const;
  // The entries of the folder rel in name order, but for those whose
  // information cannot be read (links leaving the folder, broken links).
  base::Result<std::vector<Entry>> List(std::string_view rel) const;
  // Makes the folder rel with any missing parents (mode 0755).
  base::Status MakeFolders(std::string_view rel) const;
  // Opens the folder rel for making files in it.
  base::Result<Fd> OpenFolder(std::string_view rel) const;
  int fd() const { return fd_.get(); }

 private:
  base::Result<Fd> OpenBeneath(std::string_view rel, int flags) const;
  Fd fd_;
};

}  // namespace fernwick::dashboard
