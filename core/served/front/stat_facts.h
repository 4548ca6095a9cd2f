// What the routes read of a file's status: its modification time as the
// answers' clock gives it, and whether a path names a regular file.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <string>

namespace fernwick::servedfront {

// The modification time of st, to the nanosecond.
inline std::chrono::system_clock::time_point ModTime(const struct stat& st) {
  using Clock = std::chrono::system_clock;
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                       std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

// Whether path names a regular file (links followed).
inline bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace fernwick::servedfront
