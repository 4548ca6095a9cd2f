#include "core/agents/git_read/storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/agents/git_read/errors.h"
#include "lib/base/filepath.h"
#include "lib/base/open_at2.h"
#include "lib/base/read_beneath.h"

namespace fernwick::gitread {

namespace fp = base::filepath;

namespace {

// The walk looks at its context this often (entries).
constexpr size_t kLookEvery = 1024;

// The kind of entry d names in the folder dir, from the folder listing
// itself where the file system gives it (no stat for each of thousands of
// loose objects); S_IFMT bits, 0 when it is gone.
mode_t KindOf(DIR* dir, const dirent* d) {
  switch (d->d_type) {
    case DT_REG: return S_IFREG;
    case DT_DIR: return S_IFDIR;
    case DT_LNK: return S_IFLNK;
    case DT_UNKNOWN: break;
    default: return S_IFIFO;  // a pipe, a socket or a device: all refused alike
  }
  struct stat st{};
  if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  return st.st_mode & S_IFMT;
}

// The folder rel beneath root_fd opened for listing, links on the way (and
// at its end) refused, so the walk never leaves the git folder.
DIR* OpenListing(int root_fd, const std::string& rel) {
  open_how how{};
  how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const int fd = base::OpenAt2(root_fd, rel, how);
  if (fd < 0) return nullptr;
  DIR* dir = ::fdopendir(fd);
  if (!dir) ::close(fd);
  return dir;
}

class StorageWalk {
 public:
  StorageWalk(const base::Context& ctx, std::string root) : ctx_(ctx), root_(std::move(root)) {}

  base::Status Run() {
    const int root_fd = ::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root_fd < 0) return std::unexpected(Wrapped(base::Error::FromErrno("open " + root_, errno)));
    auto st = Folders(root_fd);
    ::close(root_fd);
    return st;
  }

 private:
  base::Status Folders(int root_fd) {
    std::vector<std::string> folders{"."};
    while (!folders.empty()) {
      const std::string rel = std::move(folders.back());
      folders.pop_back();
      DIR* dir = OpenListing(root_fd, rel);
      if (!dir) return std::unexpected(Wrapped(base::Error::FromErrno("open " + fp::Join(root_, rel), errno)));
      base::Status st = Entries(dir, rel, &folders);
      ::closedir(dir);
      TRY(st);
    }
    return base::Ok();
  }

  base::Status Entries(DIR* dir, const std::string& rel, std::vector<std::string>* folders) {
    for (;;) {
      errno = 0;
      const dirent* d = ::readdir(dir);
      if (!d) {
        if (errno != 0) return std::unexpected(Wrapped(base::Error::FromErrno("list " + fp::Join(root_, rel), errno)));
        return base::Ok();
      }
      const std::string_view name = d->d_name;
      if (name == "." || name == "..") continue;
      if (++seen_ % kLookEvery == 0) TRY(ctx_.Err());
      const mode_t kind = KindOf(dir, d);
      if (kind == 0 || kind == S_IFREG) continue;  // most entries: named no further
      const std::string child = rel == "." ? std::string(name) : rel + "/" + std::string(name);
      if (kind == S_IFDIR) {
        folders->push_back(child);
      } else if (kind == S_IFLNK) {
        TRY(Link(child));
      } else {
        return std::unexpected(ErrNotAFile(fp::Join(root_, child)));
      }
    }
  }

  // A link must lead, beneath the git folder, to a regular file or a
  // folder. One that leads nowhere is left to libgit2, which finds nothing
  // there either.
  base::Status Link(const std::string& rel) {
    auto st = base::StatBeneath(root_, rel);
    if (!st) {
      if (st.error().Is(base::kNotExist)) return base::Ok();
      return std::unexpected(Unsupported("a link in its git folder that leads out of it"));
    }
    if (!S_ISREG(st->st_mode) && !S_ISDIR(st->st_mode)) return std::unexpected(ErrNotAFile(fp::Join(root_, rel)));
    return base::Ok();
  }

  const base::Context& ctx_;
  const std::string root_;
  size_t seen_ = 0;
};

}  // namespace

base::Status CheckStorage(const base::Context& ctx, const Layout& layout) {
  TRY(StorageWalk(ctx, layout.common_dir).Run());
  if (layout.git_dir != layout.common_dir && !layout.git_dir.starts_with(layout.common_dir + "/"))
    TRY(StorageWalk(ctx, layout.git_dir).Run());
  return base::Ok();
}

}  // namespace fernwick::gitread
