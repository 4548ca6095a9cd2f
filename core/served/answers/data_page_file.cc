#include "core/served/answers/data_page_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "lib/base/large_buffers.h"

namespace fernwick::servedfront {

base::Result<DataPageFile> DataPageFile::Open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return base::FailErrno(fmt::format("servedfront: open {}", path), errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return base::FailErrno(fmt::format("servedfront: stat {}", path), e);
  }
  return DataPageFile(fd, st, path);
}

DataPageFile::~DataPageFile() {
  if (fd_ >= 0) ::close(fd_);
}

base::FileIdentity DataPageFile::Identity() const {
  return base::FileIdentityOf(st_);
}

double DataPageFile::MtimeMs() const {
  return static_cast<double>(st_.st_mtim.tv_sec) * 1000.0 + static_cast<double>(st_.st_mtim.tv_nsec) / 1e6;
}

base::Result<std::string> DataPageFile::ReadAll() {
  if (fd_ < 0) return base::Fail(fmt::format("servedfront: {} was read already", path_));
  const int fd = fd_;
  fd_ = -1;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  auto too_large = [&] {
    return base::Fail(base::Error(fmt::format("servedfront: {} is larger than {} bytes", path_, kMaxDataPage),
                                  base::kTooLarge));
  };
  if (st_.st_size > kMaxDataPage) return too_large();
  // Read straight into the string (not filled first: a large page's
  // buffer is then touched once), one byte past the size to see growth.
  std::string out;
  size_t room = static_cast<size_t>(std::max<int64_t>(st_.st_size, 0)) + 1;
  base::ReserveLarge(out, room);
  size_t got = 0;
  while (true) {
    if (got == room) {
      if (room > static_cast<size_t>(kMaxDataPage)) return too_large();
      room = std::min(room * 2, static_cast<size_t>(kMaxDataPage) + 1);
    }
    ssize_t n = 0;
    int err = 0;
    out.resize_and_overwrite(room, [&](char* p, size_t) {
      n = ::read(fd, p + got, room - got);
      err = n < 0 ? errno : 0;
      return got + (n > 0 ? static_cast<size_t>(n) : 0);
    });
    if (n < 0 && err == EINTR) continue;
    if (n < 0) return base::FailErrno(fmt::format("servedfront: read {}", path_), err);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > static_cast<size_t>(kMaxDataPage)) return too_large();
  return out;
}

base::Result<std::string> ReadDataPage(const std::string& path) {
  DataPageFile f = TRY(DataPageFile::Open(path));
  return f.ReadAll();
}

}  // namespace fernwick::servedfront
