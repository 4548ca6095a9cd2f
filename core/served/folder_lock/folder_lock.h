// At most one process serves a folder: an exclusive flock on a small lock
// file that stands for the folder.
//
// Lock files live in a folder of their own (DefaultDir), never inside the
// served folder. A lock file's name is the first 32 lower-case hex digits of
// SHA-256 of the folder's identity (DirIdentity; the path itself when that is
// empty) followed by ".lock", so a folder moved on its volume keeps its lock.
// Content, for people only: "<pid>\n<folder path>\n". The file is created with
// mode 0600 and never deleted; the lock ends when the file is closed or the
// process ends.
#pragma once

#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::folderlock {

// The code of the busy error; its text is kBusyText.
inline constexpr std::string_view kBusy = "folder_busy";
inline constexpr std::string_view kBusyText = "another process is serving this folder";
// The environment variable that names the lock folder.
inline constexpr std::string_view kLocksEnv = "FERNWICK_FOLDER_LOCKS";

// True when err is the busy error (another holder has the lock).
bool IsBusy(const base::Error& err);

// The lock folder: $FERNWICK_FOLDER_LOCKS when set and not empty, else
// "fernwick-folder-locks" in the user's configuration folder
// ($XDG_CONFIG_HOME, else ~/.config; FERNWICK_CONFIG_BASE does not apply).
// Creates nothing.
base::Result<std::string> DefaultDir();

// The lock file name for a folder ("<32 hex>.lock").
std::string LockName(const std::string& folder);

// A held folder lock.
class Lock {
 public:
  Lock() = default;
  ~Lock() { (void)Release(); }
  Lock(Lock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Lock& operator=(Lock&& o) noexcept;
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  // Lets the lock go (closes the file); later calls do nothing.
  base::Status Release();
  // True while the lock is held.
  bool held() const { return fd_ >= 0; }

 private:
  friend base::Result<Lock> Acquire(const std::string& lock_dir, const std::string& folder);
  int fd_ = -1;
};

// Takes the lock for folder in lock_dir (created with mode 0700). The busy
// error (IsBusy) when another open file holds it, in this process or another.
base::Result<Lock> Acquire(const std::string& lock_dir, const std::string& folder);

}  // namespace fernwick::folderlock
