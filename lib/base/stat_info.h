// What a status call (stat, lstat, fstat, fstatat) tells of a file, as the
// file helpers hand it on: file_util's own calls and the helpers that make
// their own (TreeWalk, HeldFile) fill it the same way.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>

namespace base {

struct FileInfo {
  int64_t size = 0;
  mode_t mode = 0;  // full st_mode (type and permission bits)
  std::chrono::system_clock::time_point mtime;
  std::chrono::system_clock::time_point ctime;  // the last change of its contents or attributes
  uint64_t dev = 0;
  uint64_t ino = 0;
  bool is_dir = false;
  bool is_regular = false;
  bool is_symlink = false;
  // Permission bits only (mode & 07777).
  mode_t perm() const { return mode & 07777; }
};

// The FileInfo of st.
FileInfo FileInfoOf(const struct stat& st);

// Whether two looks found the same file with the same contents as far as its
// status tells: device, inode, size, modification and change times.
inline bool SameFileStatus(const FileInfo& a, const FileInfo& b) {
  return a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtime == b.mtime && a.ctime == b.ctime;
}

}  // namespace base
