#include "lib/base/stat_info.h"

namespace base {

namespace {

std::chrono::system_clock::time_point TimeOf(const struct timespec& ts) {
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
}

}  // namespace

FileInfo FileInfoOf(const struct stat& st) {
  FileInfo fi;
  fi.size = st.st_size;
  fi.mode = st.st_mode;
  fi.mtime = TimeOf(st.st_mtim);
  fi.ctime = TimeOf(st.st_ctim);
  fi.dev = st.st_dev;
  fi.ino = st.st_ino;
  fi.is_dir = S_ISDIR(st.st_mode);
  fi.is_regular = S_ISREG(st.st_mode);
  fi.is_symlink = S_ISLNK(st.st_mode);
  return fi;
}

}  // namespace base
