#include "core/served/folder_lock/folder_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pwd.h>

#include <fmt/format.h>

#include "core/system/platform/folder_identity.h"
#include "lib/base/crypto.h"

namespace fernwick::folderlock {
namespace {

constexpr std::string_view kLockDirName = "fernwick-folder-locks";

std::string Env(const char* name) {
  const char* v = getenv(name);
  return v ? v : "";
}

base::Status MkdirAll(const std::string& path, mode_t mode) {
  if (path.empty()) return base::FailErrno("folderlock: create lock folder", ENOENT);
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    std::string part = path.substr(0, i);
    if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) {
      return base::FailErrno(fmt::format("folderlock: mkdir {}", part), errno);
    }
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return base::FailErrno(fmt::format("folderlock: stat {}", path), errno);
  if (!S_ISDIR(st.st_mode)) return base::FailErrno(fmt::format("folderlock: mkdir {}", path), ENOTDIR);
  return base::Ok();
}

// Truncates the file and writes the holder's pid and the folder path.
void WriteOwner(int fd, const std::string& folder) {
  std::string content = fmt::format("{}\n{}\n", getpid(), folder);
  if (ftruncate(fd, 0) != 0) return;
  (void)!pwrite(fd, content.data(), content.size(), 0);
}

}  // namespace

bool IsBusy(const base::Error& err) { return err.Is(kBusy); }

base::Result<std::string> DefaultDir() {
  std::string dir = Env(kLocksEnv.data());
  if (!dir.empty()) return dir;
  std::string base = Env("XDG_CONFIG_HOME");
  if (base.empty() || base[0] != '/') {
    std::string home = Env("HOME");
    if (home.empty()) {
      passwd* pw = getpwuid(getuid());
      if (pw == nullptr || pw->pw_dir == nullptr || pw->pw_dir[0] == '\0') {
        return base::Fail("folderlock: cannot find the home folder", base::kNotExist);
      }
      home = pw->pw_dir;
    }
    base = home + "/.config";
  }
  return base + "/" + std::string(kLockDirName);
}

std::string LockName(const std::string& folder) {
  std::string identity = platform::DirIdentity(folder);
  const std::string& key = identity.empty() ? folder : identity;
  return base::Sha256Hex(key).substr(0, 32) + ".lock";
}

Lock& Lock::operator=(Lock&& o) noexcept {
  if (this != &o) {
    (void)Release();
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

base::Status Lock::Release() {
  if (fd_ < 0) return base::Ok();
  int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) return base::FailErrno("folderlock: close lock file", errno);
  return base::Ok();
}

base::Result<Lock> Acquire(const std::string& lock_dir, const std::string& folder) {
  TRY(MkdirAll(lock_dir, 0700));
  std::string path = lock_dir + "/" + LockName(folder);
  Lock lock;
  lock.fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock.fd_ < 0) return base::FailErrno(fmt::format("folderlock: open {}", path), errno);
  if (flock(lock.fd_, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    (void)lock.Release();
    if (err == EWOULDBLOCK) return base::Fail(std::string(kBusyText), kBusy);
    return base::FailErrno(fmt::format("folderlock: lock {}", path), err);
  }
  WriteOwner(lock.fd_, folder);
  return lock;
}

}  // namespace fernwick::folderlock
