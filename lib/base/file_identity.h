// The identity of a file as a status call sees it: device, inode, size,
// modification and change times. While it is unchanged the file's bytes are
// taken to be those read when it was recorded.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <optional>
#include <string>

namespace base {

struct FileIdentity {
  uint64_t dev = 0;
  uint64_t ino = 0;
  int64_t size = 0;
  int64_t mtime_ns = 0;
  int64_t ctime_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Whether a and b are one file (device and inode).
inline bool SameFile(const FileIdentity& a, const FileIdentity& b) { return a.dev == b.dev && a.ino == b.ino; }

// Whether later is earlier's file with no write since: one file, the same
// size and modification time (its change time may have moved: a link, a
// rename or a swap stamps it).
inline bool UnwrittenSince(const FileIdentity& earlier, const FileIdentity& later) {
  return SameFile(earlier, later) && earlier.size == later.size && earlier.mtime_ns == later.mtime_ns;
}

inline FileIdentity FileIdentityOf(const struct stat& st) {
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                      static_cast<int64_t>(st.st_size),
                      int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec,
                      int64_t{st.st_ctim.tv_sec} * 1'000'000'000 + st.st_ctim.tv_nsec};
}

// The identity of the regular file at path, no link followed; none when it
// is missing or not a regular file.
inline std::optional<FileIdentity> RegularFileIdentity(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileIdentityOf(st);
}

// The clock the kernel stamps changed files with (the coarse wall clock),
// in nanoseconds: a file changed after this call gets change times no
// earlier than what it gives.
inline int64_t FileClockNowNs() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// The step of a file system's change times as a time shows it: the largest
// power of ten nanoseconds, up to a second, that divides it (a time kept to
// the nanosecond almost never ends in zeros; one kept to the second, or to
// two seconds, always does).
inline int64_t ChangeTimeStepNs(int64_t time_ns) {
  int64_t step = 1;
  while (step < 1'000'000'000 && time_ns % (step * 10) == 0) step *= 10;
  return step;
}

// Whether a file seen with identity id after the file clock read now_ns
// (FileClockNowNs) keeps that identity only while it keeps its bytes: its
// last change lies two steps of its change times before now_ns, so any
// later one (a write, a truncation, times set by hand) stamps a later change
// time, on a file system that keeps them to the nanosecond or to the second
// alike. A file changed since may change again with the same times and
// size; so may one whose system keeps no change time (none is settled).
inline bool SettledBefore(const FileIdentity& id, int64_t now_ns) {
  return id.ctime_ns > 0 && id.ctime_ns + 2 * ChangeTimeStepNs(id.ctime_ns) <= now_ns;
}

// Whether a file whose identity id was read once it was put in place (the
// rename of a written temporary, say) keeps that identity only while it
// keeps its bytes: its bytes were last written two steps of its
// modification times before that last change, so any later write, which
// stamps a modification time no earlier than the change, shows in its
// modification time, on a file system that keeps times to the nanosecond or
// to the second alike, and however coarse its clock. A later change of its
// status alone (mode, attributes) may keep the identity, and the bytes.
inline bool WrittenBeforePlaced(const FileIdentity& id) {
  return id.mtime_ns > 0 && id.mtime_ns + 2 * ChangeTimeStepNs(id.mtime_ns) <= id.ctime_ns;
}

// The identity of a written file, read through fd once the file is in place,
// when every later write shows in it: its size and modification time are
// still those of flushed (its status right after its sync, so nothing wrote
// into it since) and WrittenBeforePlaced holds; none otherwise.
inline std::optional<FileIdentity> PlacedIdentity(int fd, const struct stat& flushed) {
  struct stat now {};
  if (::fstat(fd, &now) != 0 || now.st_size != flushed.st_size || now.st_mtim.tv_sec != flushed.st_mtim.tv_sec ||
      now.st_mtim.tv_nsec != flushed.st_mtim.tv_nsec)
    return std::nullopt;
  const FileIdentity id = FileIdentityOf(now);
  if (!WrittenBeforePlaced(id)) return std::nullopt;
  return id;
}

}  // namespace base
