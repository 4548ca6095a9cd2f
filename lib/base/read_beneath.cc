#include "lib/base/read_beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/base/confined_dir.h"
#include "lib/base/open_at2.h"

namespace base {

namespace {

// rel opened beneath folder with flags; the caller closes it.
Result<int> OpenBeneathFolder(const std::string& folder, const std::string& rel, uint64_t flags) {
  int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return FailErrno("read beneath: open " + folder, errno);
  open_how how{};
  how.flags = flags | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const int fd = OpenAt2(dir, rel, how);
  const int err = errno;
  ::close(dir);
  if (fd < 0) return FailErrno("read beneath: open " + rel, err);
  return fd;
}

}  // namespace

Result<struct stat> StatBeneath(const std::string& folder, const std::string& rel) {
  const int f = TRY(OpenBeneathFolder(folder, rel, O_PATH));
  struct stat st{};
  const int rc = ::fstat(f, &st);
  const int err = errno;
  CloseDescriptor(f);
  if (rc != 0) return FailErrno("read beneath: stat " + rel, err);
  return st;
}

Result<std::string> ReadFileBeneath(const std::string& folder, const std::string& rel, size_t limit) {
  const int f = TRY(OpenBeneathFolder(folder, rel, O_RDONLY | O_NONBLOCK));
  struct stat st{};
  if (::fstat(f, &st) != 0) {
    const int stat_err = errno;
    CloseDescriptor(f);
    return FailErrno("read beneath: stat " + rel, stat_err);
  }
  if (!S_ISREG(st.st_mode)) {
    CloseDescriptor(f);
    return Fail("read beneath: not a regular file", kInvalid);
  }
  if (static_cast<uint64_t>(st.st_size) > limit) {
    CloseDescriptor(f);
    return Fail("read beneath: larger than the limit", kTooLarge);
  }
  auto bytes = ReadUpTo(f, limit + 1);
  CloseDescriptor(f);
  if (!bytes) return bytes;
  if (bytes->size() > limit) return Fail("read beneath: larger than the limit", kTooLarge);
  return bytes;
}

}  // namespace base
