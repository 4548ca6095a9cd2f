// The page file the data interface reads: opened once (following links),
// its facts taken from the open file, read whole only up to a bound, so a
// huge file in the folder is refused instead of being held in memory.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "core/served/answers/page_cache.h"
#include "lib/base/error.h"

namespace fernwick::servedfront {

// The largest page the data interface reads.
inline constexpr int64_t kMaxDataPage = int64_t{128} << 20;

class DataPageFile {
 public:
  // Opens path; an error (code base::kNotExist for a missing one) when it
  // cannot be opened or its facts looked up.
  static base::Result<DataPageFile> Open(const std::string& path);
  DataPageFile(DataPageFile&& o) noexcept : fd_(o.fd_), st_(o.st_), path_(std::move(o.path_)) { o.fd_ = -1; }
  DataPageFile& operator=(DataPageFile&&) = delete;
  ~DataPageFile();

  base::FileIdentity Identity() const;
  // The modification time in milliseconds, the fraction kept.
  double MtimeMs() const;
  // The whole file; fails with base::kTooLarge past kMaxDataPage (also
  // when it grew there since it was opened). Closes the file.
  base::Result<std::string> ReadAll();

 private:
  DataPageFile(int fd, const struct stat& st, std::string path) : fd_(fd), st_(st), path_(std::move(path)) {}
  int fd_ = -1;
  struct stat st_ {};
  std::string path_;
};

// Open and ReadAll in one.
base::Result<std::string> ReadDataPage(const std::string& path);

}  // namespace fernwick::servedfront
