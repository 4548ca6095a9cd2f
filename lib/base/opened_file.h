// A file held open for reading, so that what is done to it (a second name
// linked, its data synced, its bytes compared) is done to that very file
// whatever its path comes to name meanwhile; and a file held open for
// appending, for a log written often.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/base/error.h"
#include "lib/base/file_identity.h"

namespace base {

// What a status call on the open file sees.
struct OpenedFacts {
  FileIdentity id;
  uint64_t links = 0;  // its names
  uint32_t uid = 0;    // its owner
  bool regular = false;
};

class OpenedFile {
 public:
  // Opens the regular file at path for reading, no link followed and
  // without waiting (a special file or someone's lease fails the open or
  // shows as not regular).
  static Result<OpenedFile> Open(const std::string& path);

  OpenedFile() = default;
  ~OpenedFile();
  OpenedFile(OpenedFile&& o) noexcept;
  OpenedFile& operator=(OpenedFile&& o) noexcept;
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;

  bool valid() const { return fd_ >= 0; }

  // The file as it is now.
  Result<OpenedFacts> Facts() const;
  // Gives the file the further name to (never replacing: kExist when to
  // exists), through its descriptor, so the name is this file's whatever
  // its first path names now.
  Status LinkAs(const std::string& to) const;
  // Its data synced to stable storage (cheap when nothing is dirty).
  Status SyncData() const;
  // Whether the file holds exactly expected, read a block at a time.
  bool Holds(std::string_view expected) const;
  // Whether the bytes from offset on begin with exactly part (what comes
  // after is not looked at); several may run at once on one file.
  bool HoldsAt(std::string_view part, uint64_t offset) const;
  // Whether the file ends at size (it holds no byte there).
  bool EndsAt(uint64_t size) const;
  // Lets the system forget the file's cached pages once they are on disk,
  // for a file nobody is likely to read soon (the memory goes to the next
  // write instead of to fresh pages). Dirty pages are left as they are.
  void DropCache() const;

  // The user this process runs as, which a file of its own has for owner.
  static uint32_t OwnUser();

 private:
  explicit OpenedFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// One call that puts data at the end of the file open for appending on fd,
// as write(2) does there, without the descriptor's position lock: threads of
// one process that write the same descriptor (a log) otherwise queue on that
// lock, though an append never looks at the position. The bytes written
// (a short count when the disk is full), or -1 with errno. REQUIRES: fd was
// opened with O_APPEND, so that a system without the per-call form gets the
// same result from the write it falls back on.
ssize_t AppendCall(int fd, std::string_view data);

// A file held open for appending: a log written many times a second costs
// one write a line instead of an open, a write and a close. Its identity
// (device and inode) is that of the file opened, for the writer to check
// that its path still names it before it writes.
class AppendingFile {
 public:
  // Opens path for appending, made with mode when missing.
  static Result<AppendingFile> Open(const std::string& path, mode_t mode);

  AppendingFile() = default;
  ~AppendingFile();
  AppendingFile(AppendingFile&& o) noexcept;
  AppendingFile& operator=(AppendingFile&& o) noexcept;
  AppendingFile(const AppendingFile&) = delete;
  AppendingFile& operator=(const AppendingFile&) = delete;

  bool valid() const { return fd_ >= 0; }
  uint64_t dev() const { return dev_; }
  uint64_t ino() const { return ino_; }
  // Appends all of data (a short write is finished).
  Status Append(std::string_view data) const;

 private:
  int fd_ = -1;
  uint64_t dev_ = 0, ino_ = 0;
  std::string path_;
};

}  // namespace base
