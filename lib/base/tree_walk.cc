#include "lib/base/tree_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "lib/base/filepath.h"
#include "lib/base/stat_info.h"

namespace base {

namespace {

constexpr size_t kListingBuffer = 32768;

TreeWalk::Kind KindOfMode(mode_t mode) {
  if (S_ISDIR(mode)) return TreeWalk::Kind::kDir;
  if (S_ISREG(mode)) return TreeWalk::Kind::kRegular;
  if (S_ISLNK(mode)) return TreeWalk::Kind::kSymlink;
  return TreeWalk::Kind::kOther;
}

}  // namespace

struct TreeWalk::Level {
  int fd = -1;
  std::string dir;    // its path
  std::string names;  // every entry's name, one after another
  struct Item {
    uint32_t at = 0;
    uint32_t size = 0;
    Kind kind = Kind::kOther;
  };
  std::vector<Item> items;
  size_t next = 0;

  std::string_view Name(const Item& it) const { return std::string_view(names).substr(it.at, it.size); }
};

TreeWalk::TreeWalk() = default;

TreeWalk::~TreeWalk() { CloseAll(); }

TreeWalk::TreeWalk(TreeWalk&& o) noexcept
    : levels_(std::move(o.levels_)),
      buf_(std::move(o.buf_)),
      path_(std::move(o.path_)),
      name_size_(std::exchange(o.name_size_, 0)),
      kind_(o.kind_),
      depth_(std::exchange(o.depth_, 0)),
      dir_fd_(std::exchange(o.dir_fd_, -1)) {
  o.levels_.clear();
}

TreeWalk& TreeWalk::operator=(TreeWalk&& o) noexcept {
  if (this != &o) {
    CloseAll();
    levels_ = std::move(o.levels_);
    o.levels_.clear();
    buf_ = std::move(o.buf_);
    path_ = std::move(o.path_);
    name_size_ = std::exchange(o.name_size_, 0);
    kind_ = o.kind_;
    depth_ = std::exchange(o.depth_, 0);
    dir_fd_ = std::exchange(o.dir_fd_, -1);
  }
  return *this;
}

void TreeWalk::CloseAll() {
  for (Level& l : levels_) ::close(l.fd);
  levels_.clear();
  dir_fd_ = -1;
}

Result<TreeWalk> TreeWalk::Open(const std::string& root) {
  std::string dir = filepath::Clean(root);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FailErrno("open " + dir, errno);
  TreeWalk walk;
  walk.buf_ = std::make_unique<char[]>(kListingBuffer);
  if (!walk.Push(fd, dir)) return FailErrno("list " + dir, errno);
  return walk;
}

bool TreeWalk::Push(int fd, std::string dir) {
  Level level;
  level.fd = fd;
  level.dir = std::move(dir);
  for (;;) {
    const ssize_t n = ::getdents64(fd, buf_.get(), kListingBuffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      errno = err;
      return false;
    }
    if (n == 0) break;
    for (ssize_t off = 0; off < n;) {
      const auto* d = reinterpret_cast<const struct dirent64*>(buf_.get() + off);
      off += d->d_reclen;
      const std::string_view name = d->d_name;
      if (name == "." || name == "..") continue;
      Kind kind = Kind::kOther;
      switch (d->d_type) {
        case DT_DIR: kind = Kind::kDir; break;
        case DT_REG: kind = Kind::kRegular; break;
        case DT_LNK: kind = Kind::kSymlink; break;
        case DT_UNKNOWN: {
          struct stat st;
          if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
          kind = KindOfMode(st.st_mode);
          break;
        }
        default: break;
      }
      level.items.push_back({static_cast<uint32_t>(level.names.size()), static_cast<uint32_t>(name.size()), kind});
      level.names.append(name);
    }
  }
  std::sort(level.items.begin(), level.items.end(),
            [&level](const Level::Item& a, const Level::Item& b) { return level.Name(a) < level.Name(b); });
  levels_.push_back(std::move(level));
  return true;
}

bool TreeWalk::Next() {
  while (!levels_.empty()) {
    Level& l = levels_.back();
    if (l.next == l.items.size()) {
      ::close(l.fd);
      levels_.pop_back();
      continue;
    }
    const Level::Item& it = l.items[l.next++];
    path_.assign(l.dir);
    if (path_.back() != '/') path_ += '/';
    path_.append(l.Name(it));
    name_size_ = it.size;
    kind_ = it.kind;
    depth_ = levels_.size();
    dir_fd_ = l.fd;
    return true;
  }
  path_.clear();
  name_size_ = depth_ = 0;
  dir_fd_ = -1;
  return false;
}

bool TreeWalk::Enter() {
  if (dir_fd_ < 0 || kind_ != Kind::kDir) return false;
  const char* name = path_.c_str() + path_.size() - name_size_;
  int fd = ::openat(dir_fd_, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  return Push(fd, path_);
}

Result<FileInfo> TreeWalk::Stat() const {
  if (dir_fd_ < 0) return Fail("lstat: no entry", kInvalid);
  struct stat st;
  if (::fstatat(dir_fd_, path_.c_str() + path_.size() - name_size_, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return FailErrno("lstat " + path_, errno);
  }
  return FileInfoOf(st);
}

Result<HeldFile> TreeWalk::OpenFile() const {
  if (dir_fd_ < 0) return Fail("open: no entry", kInvalid);
  return HeldFile::OpenAt(dir_fd_, path_.c_str() + path_.size() - name_size_, path_);
}

}  // namespace base
