#include "lib/base/memory_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace base {
namespace {

std::string ReadAllAt(int fd, size_t n) {
  std::string out(n, '\0');
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, out.data() + got, n - got, static_cast<off_t>(got));
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  out.resize(got);
  return out;
}

// Its bytes read back as made, and no way of changing them is left: not a
// write, a growth or a cut, through this descriptor or a reopened one.
TEST(MemoryFile, HoldsItsBytesAndRefusesEveryChange) {
  const std::string sizes[] = {"", "x", std::string(70000, 'c')};
  for (const std::string& bytes : sizes) {
    SCOPED_TRACE(bytes.size());
    auto f = MemoryFile::Make("test", bytes);
    ASSERT_TRUE(f.has_value()) << f.error().message();
    EXPECT_EQ(f->size(), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(ReadAllAt(f->fd(), bytes.size() + 10), bytes);
    EXPECT_LT(::pwrite(f->fd(), "y", 1, 0), 0);
    if (!bytes.empty()) { EXPECT_NE(::ftruncate(f->fd(), static_cast<off_t>(bytes.size()) - 1), 0); }
    EXPECT_NE(::ftruncate(f->fd(), static_cast<off_t>(bytes.size()) + 1), 0);
    const std::string again = "/proc/self/fd/" + std::to_string(f->fd());
    int other = ::open(again.c_str(), O_RDWR);
    if (other >= 0) {
      EXPECT_LT(::write(other, "y", 1), 0);
      ::close(other);
    }
    EXPECT_EQ(ReadAllAt(f->fd(), bytes.size()), bytes);
  }
}

TEST(MemoryFile, AMovedFileKeepsItsDescriptorAndClosesOnce) {
  auto f = MemoryFile::Make("test", "abc");
  ASSERT_TRUE(f.has_value());
  const int fd = f->fd();
  MemoryFile moved = std::move(*f);
  EXPECT_EQ(moved.fd(), fd);
  EXPECT_EQ(f->fd(), -1);
  EXPECT_EQ(ReadAllAt(moved.fd(), 3), "abc");
  {
    MemoryFile gone = std::move(moved);
  }
  struct stat st {};
  EXPECT_NE(::fstat(fd, &st), 0);  // closed with the last holder
}

}  // namespace
}  // namespace base
