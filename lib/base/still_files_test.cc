#include "lib/base/still_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "lib/base/file_util.h"

namespace base {
namespace {

namespace fs = std::filesystem;

// Every way a watched file can come to differ is seen by the next look;
// what leaves it as it was is not.
TEST(StillFiles, AChangeToTheFileOrItsWayIsSeenAtOnce) {
  char tmpl[] = "/tmp/still-files-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string file = dir + "/a/b/doc.html";
  int mapped_fd = -1;
  void* mapped = MAP_FAILED;
  struct Case {
    const char* what;
    std::function<void()> change;
    bool still;
  } cases[] = {
      {"nothing", [] {}, true},
      {"read", [&] { std::ifstream(file).get(); }, true},
      {"a sibling written", [&] { std::ofstream(dir + "/a/b/other.css", std::ios::app) << "x"; }, true},
      {"rewritten at the same size", [&] { std::ofstream(file) << "<p>2</p>"; }, false},
      {"written through another name", [&] { std::ofstream(dir + "/out/link.html", std::ios::app) << "b"; }, false},
      {"its mode changed", [&] { fs::permissions(file, fs::perms::owner_read); }, false},
      {"written through a mapping (no watch is told)", [&] {
         // Left open until the look: its close is news a watch is told.
         mapped_fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
         mapped = ::mmap(nullptr, 8, PROT_READ | PROT_WRITE, MAP_SHARED, mapped_fd, 0);
         ASSERT_NE(mapped, MAP_FAILED);
         static_cast<char*>(mapped)[3] = '2';
       }, false},
      {"another file moved over it", [&] {
         std::ofstream(dir + "/a/b/new.html") << "<p>1</p>";
         fs::rename(dir + "/a/b/new.html", file);
       }, false},
      {"a folder on the way swapped for another", [&] {
         fs::rename(dir + "/a", dir + "/old");
         fs::create_directories(dir + "/a/b");
         std::ofstream(file) << "<p>1</p>";
       }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* sub : {"/a", "/out", "/old"}) fs::remove_all(dir + sub);
    fs::create_directories(dir + "/a/b");
    fs::create_directories(dir + "/out");
    std::ofstream(file) << "<p>1</p>";
    fs::create_hard_link(file, dir + "/out/link.html");
    // Written a while ago, as a cache only keeps what settled: a change
    // now gives it another modification time.
    fs::last_write_time(file, fs::last_write_time(file) - std::chrono::seconds(10));
    StillFiles still;
    EXPECT_FALSE(still.Still(file)) << "not watched yet";
    auto seen = Stat(file);
    ASSERT_TRUE(seen);
    still.Watch(file, *seen);
    ASSERT_TRUE(still.Still(file));
    c.change();
    EXPECT_EQ(still.Still(file), c.still);
    if (mapped != MAP_FAILED) ::munmap(mapped, 8);
    if (mapped_fd >= 0) ::close(mapped_fd);
    mapped = MAP_FAILED;
    mapped_fd = -1;
    // Watched again at the status it has now, it is still again.
    auto now = Stat(file);
    ASSERT_TRUE(now);
    still.Watch(file, *now);
    EXPECT_TRUE(still.Still(file));
  }
  fs::remove_all(dir);
}

// The files of one answer share one look at the watches: a change on a
// way after it waits for the next look, a write to a file is still seen by
// the file's own descriptor, and a look found in one StillFiles is never
// taken for another's.
TEST(StillFiles, OneLookServesTheFilesOfOneAnswer) {
  char tmpl[] = "/tmp/still-files-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  fs::create_directories(dir + "/a");
  fs::create_directories(dir + "/b");
  const std::string first = dir + "/a/doc.html", second = dir + "/b/svc.html";
  for (const std::string& f : {first, second}) {
    std::ofstream(f) << "<p>1</p>";
    fs::last_write_time(f, fs::last_write_time(f) - std::chrono::seconds(10));
  }
  StillFiles still, other;
  for (StillFiles* s : {&still, &other}) {
    for (const std::string& f : {first, second}) {
      auto seen = Stat(f);
      ASSERT_TRUE(seen);
      s->Watch(f, *seen);
    }
  }
  {
    StillLook look;
    ASSERT_TRUE(still.Still(first, &look));
    std::ofstream(second, std::ios::app) << "x";  // the file's own status shows it
    EXPECT_FALSE(still.Still(second, &look));
  }
  // The write tripped the watches of both: watched again as they are now.
  for (StillFiles* s : {&still, &other}) {
    for (const std::string& f : {first, second}) {
      auto seen = Stat(f);
      ASSERT_TRUE(seen);
      s->Watch(f, *seen);
    }
  }
  {
    StillLook look;
    ASSERT_TRUE(still.Still(first, &look));
    ASSERT_TRUE(still.Still(second, &look));
    // A way changed after the look: as of it, still; the other StillFiles
    // and the next look each look for themselves.
    fs::rename(dir + "/b", dir + "/c");
    fs::create_directories(dir + "/b");
    fs::copy_file(dir + "/c/svc.html", second, fs::copy_options::overwrite_existing);
    EXPECT_TRUE(still.Still(first, &look)) << "as of the look it holds";
    EXPECT_FALSE(other.Still(first, &look)) << "another StillFiles took the look";
    StillLook next;
    EXPECT_FALSE(still.Still(first, &next));
    EXPECT_FALSE(still.Still(second, &next));
  }
  fs::remove_all(dir);
}

// A file is watched only as it was seen, and only with no link on its way.
TEST(StillFiles, AFileSeenBeforeAChangeOrBehindALinkIsNotStill) {
  char tmpl[] = "/tmp/still-files-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string file = dir + "/doc.html";
  std::ofstream(file) << "<p>1</p>";
  auto seen = Stat(file);
  ASSERT_TRUE(seen);
  std::ofstream(file) << "<p>22</p>";
  StillFiles still;
  still.Watch(file, *seen);
  EXPECT_FALSE(still.Still(file)) << "changed after it was seen";
  fs::create_directory_symlink(dir, dir + "-link");
  const std::string linked = dir + "-link/doc.html";
  auto through = Stat(linked);
  ASSERT_TRUE(through);
  still.Watch(linked, *through);
  EXPECT_FALSE(still.Still(linked)) << "a link on the way";
  still.Watch("doc.html", *through);
  EXPECT_FALSE(still.Still("doc.html")) << "a relative path";
  fs::remove(dir + "-link");
  fs::remove_all(dir);
}

// Past kMaxFiles, a file watched anew takes the place of the one asked
// about least recently: files a caller stopped asking about do not keep
// new ones from being still.
TEST(StillFiles, ANewFileTakesThePlaceOfTheOneAskedAboutLeastRecently) {
  char tmpl[] = "/tmp/still-files-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  std::vector<std::string> files;
  for (size_t i = 0; i <= StillFiles::kMaxFiles + 1; i++) {
    files.push_back(dir + "/doc-" + std::to_string(i) + ".html");
    std::ofstream(files.back()) << i;
    fs::last_write_time(files.back(), fs::last_write_time(files.back()) - std::chrono::seconds(10));
  }
  StillFiles still;
  auto watch = [&](const std::string& file) {
    auto seen = Stat(file);
    ASSERT_TRUE(seen);
    still.Watch(file, *seen);
  };
  for (size_t i = 0; i < StillFiles::kMaxFiles; i++) watch(files[i]);
  // Every one asked about since, but the second.
  for (size_t i = 0; i < StillFiles::kMaxFiles; i++) {
    if (i != 1) { EXPECT_TRUE(still.Still(files[i])) << i; }
  }
  watch(files[StillFiles::kMaxFiles]);
  EXPECT_TRUE(still.Still(files[StillFiles::kMaxFiles])) << "a new file is watched";
  EXPECT_FALSE(still.Still(files[1])) << "the one asked about least recently is forgotten";
  // All but the third asked about again: it goes next.
  for (size_t i = 3; i <= StillFiles::kMaxFiles; i++) EXPECT_TRUE(still.Still(files[i])) << i;
  EXPECT_TRUE(still.Still(files[0]));
  watch(files[StillFiles::kMaxFiles + 1]);
  EXPECT_TRUE(still.Still(files[StillFiles::kMaxFiles + 1]));
  EXPECT_FALSE(still.Still(files[2]));
  EXPECT_TRUE(still.Still(files[0]));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace base
