// Files written and read as streams by their descriptor: a new file filled
// under a temporary name and then moved into place, and a file held open
// for reading at any offset.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace base {

// A file created exclusively as dir/prefix + random part. It is removed when
// destroyed unless MoveTo placed it.
class NewFile {
 public:
  static Result<NewFile> CreateTemp(const std::string& dir, std::string_view prefix, mode_t mode = 0600);
  NewFile() = default;
  ~NewFile();
  NewFile(NewFile&& o) noexcept;
  NewFile& operator=(NewFile&& o) noexcept;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  const std::string& path() const { return path_; }
  // Appends data (all of it, or an error).
  Status Write(std::string_view data);
  // Flushes the written bytes to the disk.
  Status Sync();
  // Closes the descriptor; the first error of closing is answered.
  Status Close();
  // Closes when still open, then renames the file to `to`, replacing it.
  Status MoveTo(const std::string& to);

 private:
  void Discard();
  int fd_ = -1;
  std::string path_;
};

// A regular file opened for reading, with its size and modification time
// when it was opened.
class HeldFile {
 public:
  // Opens path without following a last symbolic link and without waiting
  // (a special file fails as not regular).
  static Result<HeldFile> Open(const std::string& path);
  // The same for the entry name of the folder open as dir_fd; path names it
  // in errors.
  static Result<HeldFile> OpenAt(int dir_fd, const char* name, const std::string& path);
  HeldFile() = default;
  ~HeldFile();
  HeldFile(HeldFile&& o) noexcept;
  HeldFile& operator=(HeldFile&& o) noexcept;
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  int64_t size() const { return size_; }
  std::chrono::system_clock::time_point mtime() const { return mtime_; }
  // Every byte from the start to the size seen at open.
  Result<std::string> ReadAll() const;
  // The same into out, whose room is kept for the next read.
  Status ReadAllInto(std::string& out) const;
  // Up to n bytes at offset off into buf; 0 at the end of the file.
  Result<size_t> ReadAt(char* buf, size_t n, int64_t off) const;

 private:
  int fd_ = -1;
  int64_t size_ = 0;
  std::chrono::system_clock::time_point mtime_;
};

}  // namespace base
