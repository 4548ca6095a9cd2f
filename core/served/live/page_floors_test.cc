#include "core/served/live/page_floors.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "lib/base/file_util.h"

namespace fernwick::servedlive {
namespace {

std::string Page(int floor) {
  return "<html><head><meta name=\"wisp-blockeditor-format\" content=\"" + std::to_string(floor) +
         "\"></head><body>x</body></html>";
}

// Past the file clock's steps, so the file's identity stands for its bytes.
void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

// Each change of the page is seen, whatever it keeps of its size and
// inode; a page unchanged since it was judged is not read again.
TEST(PageFloors, EveryChangeOfThePageIsSeen) {
  base::ScopedTempDir tmp;
  const std::string path = tmp.Sub("a.html");
  PageFloors floors;
  EXPECT_EQ(floors.Of(path), 0);  // missing
  ASSERT_TRUE(base::WriteFile(path, Page(3)));
  Settle();
  EXPECT_EQ(floors.Of(path), 3);
  const size_t reads = floors.reads();
  EXPECT_EQ(floors.Of(path), 3);
  EXPECT_EQ(floors.reads(), reads);

  struct Step {
    const char* what;
    std::function<void()> change;
    int64_t floor;
  } steps[] = {
      {"written in place, same size",
       [&] {
         const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
         ASSERT_GE(fd, 0);
         const std::string p = Page(7);
         ASSERT_EQ(::pwrite(fd, p.data(), p.size(), 0), static_cast<ssize_t>(p.size()));
         ::close(fd);
       },
       7},
      {"renamed over", [&] { ASSERT_TRUE(base::WriteFile(path + ".n", Page(2)));
                             ASSERT_EQ(::rename((path + ".n").c_str(), path.c_str()), 0); }, 2},
      {"no floor any more", [&] { ASSERT_TRUE(base::WriteFile(path, "<html><body>plain</body></html>")); }, 0},
      {"removed", [&] { ASSERT_EQ(::unlink(path.c_str()), 0); }, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.change();
    EXPECT_EQ(floors.Of(path), s.floor);  // (unsettled: read)
    Settle();
    EXPECT_EQ(floors.Of(path), s.floor);
  }
}

}  // namespace
}  // namespace fernwick::servedlive
