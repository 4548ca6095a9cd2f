#include "core/apps/window_powers/document.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::windowpowers {
namespace {

TEST(ReadAppDocument, AnswersByWhatTheFileIs) {
  base::ScopedTempDir dir;
  const std::string page = base::filepath::Join(dir.path(), "todo.html");
  ASSERT_TRUE(base::WriteFileAtomic(page, "<p>\"a\"\n\xff</p>"));
  DocumentRead ok = ReadAppDocument(page);
  EXPECT_EQ(ok.code, "");
  EXPECT_EQ(ok.value, "\"<p>\\\"a\\\"\\n\\ufffd</p>\"");

  // A missing document cannot be read: that is no size problem.
  EXPECT_EQ(ReadAppDocument(base::filepath::Join(dir.path(), "gone.html")).code, "io_error");
  EXPECT_EQ(ReadAppDocument(dir.path()).code, "io_error");
  const std::string fifo = base::filepath::Join(dir.path(), "pipe.html");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(ReadAppDocument(fifo).code, "io_error");

  // Exactly 50 MiB is read; one byte more is too large.
  const std::string big = base::filepath::Join(dir.path(), "big.html");
  ASSERT_TRUE(base::WriteFileAtomic(big, ""));
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(kMaxReadDocument)), 0);
  DocumentRead at_limit = ReadAppDocument(big);
  EXPECT_EQ(at_limit.code, "");
  EXPECT_EQ(at_limit.value.size(), kMaxReadDocument * 6 + 2);  // each NUL as \u0000
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(kMaxReadDocument + 1)), 0);
  EXPECT_EQ(ReadAppDocument(big).code, "too_large");
}

// A named pipe swapped in for the document between any look and the open
// answers an error at once: the read never waits for a writer.
TEST(ReadAppDocument, APipeSwappedInIsRefusedWithoutWaiting) {
  base::ScopedTempDir dir;
  const std::string page = base::filepath::Join(dir.path(), "todo.html");
  const std::string file = base::filepath::Join(dir.path(), "file.tmp");
  const std::string fifo = base::filepath::Join(dir.path(), "fifo.tmp");
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    for (bool pipe = false; !done; pipe = !pipe) {
      if (pipe) {
        if (::mkfifo(fifo.c_str(), 0600) == 0) ::rename(fifo.c_str(), page.c_str());
      } else if (base::WriteFile(file, "<p>doc</p>")) {
        ::rename(file.c_str(), page.c_str());
      }
    }
  });
  int read = 0, refused = 0;
  while (read == 0 || refused == 0 || read + refused < 2000) {
    const DocumentRead r = ReadAppDocument(page);
    if (r.code.empty()) {
      EXPECT_EQ(r.value, "\"<p>doc</p>\"");
      ++read;
    } else {
      EXPECT_EQ(r.code, "io_error");
      ++refused;
    }
  }
  done = true;
  swapper.join();
}

}  // namespace
}  // namespace fernwick::windowpowers
