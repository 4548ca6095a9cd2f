#include "core/system/watch/kept_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "lib/base/file_util.h"

namespace fernwick::filewatch {
namespace {

// Writes each file and waits until all have settled, when they may be kept.
void WriteSettled(const base::ScopedTempDir& tmp, const std::vector<std::pair<std::string, size_t>>& files) {
  for (const auto& [rel, size] : files) {
    const std::string path = tmp.Sub("root/" + rel);
    ASSERT_TRUE(base::MkdirAll(path.substr(0, path.rfind('/'))));
    ASSERT_TRUE(base::WriteFile(path, std::string(size, 'x'), 0644));
  }
  for (const auto& [rel, size] : files) {
    for (int i = 0;; i++) {
      ASSERT_LT(i, 5000) << rel << " never settled";
      auto id = base::RegularFileIdentity(tmp.Sub("root/" + rel));
      ASSERT_TRUE(id);
      if (base::SettledBefore(*id, base::FileClockNowNs())) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

// Opens rel and offers it to the cache as found at real.
bool Offer(KeptFiles& cache, const std::string& root, const std::string& rel, const std::string& real) {
  const int fd = ::open((root + "/" + rel).c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << rel;
  struct stat st {};
  EXPECT_EQ(::fstat(fd, &st), 0);
  const bool kept = cache.Keep(rel, real, fd, st, {"\"t\"", "", "text/plain"}) != nullptr;
  ::close(fd);
  return kept;
}

TEST(KeptFiles, StaysWithinItsBounds) {
  struct Case {
    const char* what;
    KeptFileLimits limits;  // entries, bytes, file, watches below the root
    std::vector<std::pair<std::string, size_t>> files;
    std::vector<std::string> kept;  // the files found afterwards
  } cases[] = {
      {"entries: the oldest goes", {2, 1 << 20, 1 << 10, 8}, {{"a", 1}, {"b", 1}, {"c", 1}}, {"b", "c"}},
      {"bytes: the oldest goes", {8, 10, 1 << 10, 8}, {{"a", 6}, {"b", 6}}, {"b"}},
      {"a file too large: its descriptor alone", {8, 1 << 20, 5, 8}, {{"a", 6}, {"b", 5}}, {"a", "b"}},
      {"folders watched", {8, 1 << 20, 1 << 10, 0}, {{"a", 1}, {"sub/b", 1}}, {"a"}},
  };
  for (const Case& c : cases) {
    base::ScopedTempDir tmp;
    WriteSettled(tmp, c.files);
    const std::string root = tmp.Sub("root");
    // The folders from "/" to the root are on every way.
    KeptFileLimits limits = c.limits;
    limits.watches += static_cast<size_t>(std::count(root.begin(), root.end(), '/')) + 1;
    KeptFiles cache(root, limits);
    for (const auto& [rel, size] : c.files) Offer(cache, root, rel, root + "/" + rel);
    for (const auto& [rel, size] : c.files) {
      const bool want = std::find(c.kept.begin(), c.kept.end(), rel) != c.kept.end();
      std::shared_ptr<const KeptFile> f = cache.Find(rel);
      EXPECT_EQ(f != nullptr, want) << c.what << ": " << rel;
      if (!f) continue;
      EXPECT_EQ(f->size, static_cast<int64_t>(size)) << c.what;
      EXPECT_EQ(f->bytes, size <= c.limits.file ? std::string(size, 'x') : "") << c.what;
    }
    EXPECT_EQ(cache.size(), c.kept.size()) << c.what;
  }
}

TEST(KeptFiles, KeepsOnlyAFileReachedWithoutALink) {
  base::ScopedTempDir tmp;
  WriteSettled(tmp, {{"a.txt", 3}});
  const std::string root = tmp.Sub("root");
  KeptFiles cache(root);
  EXPECT_FALSE(Offer(cache, root, "a.txt", tmp.Sub("elsewhere/a.txt")));
  EXPECT_EQ(cache.Find("a.txt"), nullptr);
  EXPECT_TRUE(Offer(cache, root, "a.txt", root + "/a.txt"));
  EXPECT_NE(cache.Find("a.txt"), nullptr);
}

TEST(KeptFiles, RemembersAtMostItsBoundOfMissingNames) {
  base::ScopedTempDir tmp;
  WriteSettled(tmp, {{"a.txt", 1}});
  KeptFileLimits limits;
  limits.missing = 2;
  KeptFiles cache(tmp.Sub("root"), limits);
  for (const char* name : {"x", "y", "z", "a.txt"}) cache.NoteMissing(name);
  EXPECT_FALSE(cache.KnownMissing("x")) << "the oldest goes";
  EXPECT_TRUE(cache.KnownMissing("y"));
  EXPECT_TRUE(cache.KnownMissing("z"));
  EXPECT_FALSE(cache.KnownMissing("a.txt")) << "it is there";
}

// The way to a kept file is watched for its own entries only: other
// names in the same folders come and go without letting it go, while a
// change of an entry on its way, above the root included, does.
TEST(KeptFiles, LetsGoOfAFileOnlyWhenAnEntryOnItsWayChanges) {
  struct Case {
    const char* what;
    std::function<void(const std::string& top)> change;  // top holds root/
    bool kept;
  } cases[] = {
      {"a file made and removed beside it", [](const std::string& top) {
         ASSERT_TRUE(base::WriteFile(top + "/root/sub/other", "x"));
         ASSERT_TRUE(base::Remove(top + "/root/sub/other"));
       }, true},
      {"a file beside the root written", [](const std::string& top) { ASSERT_TRUE(base::WriteFile(top + "/log", "x")); }, true},
      {"its name moved away and back", [](const std::string& top) {
         ASSERT_EQ(::rename((top + "/root/sub/a").c_str(), (top + "/a").c_str()), 0);
         ASSERT_EQ(::rename((top + "/a").c_str(), (top + "/root/sub/a").c_str()), 0);
       }, false},
      {"a folder on its way renamed and back", [](const std::string& top) {
         ASSERT_EQ(::rename((top + "/root/sub").c_str(), (top + "/root/was").c_str()), 0);
         ASSERT_EQ(::rename((top + "/root/was").c_str(), (top + "/root/sub").c_str()), 0);
       }, false},
      {"the root's own folder renamed and back", [](const std::string& top) {
         ASSERT_EQ(::rename((top + "/root").c_str(), (top + "/was").c_str()), 0);
         ASSERT_EQ(::rename((top + "/was").c_str(), (top + "/root").c_str()), 0);
       }, false},
  };
  for (const Case& c : cases) {
    base::ScopedTempDir tmp;
    WriteSettled(tmp, {{"sub/a", 3}});
    const std::string root = tmp.Sub("root");
    KeptFiles cache(root);
    ASSERT_TRUE(Offer(cache, root, "sub/a", root + "/sub/a")) << c.what;
    ASSERT_NE(cache.Find("sub/a"), nullptr) << c.what;
    c.change(tmp.path());
    EXPECT_EQ(cache.Find("sub/a") != nullptr, c.kept) << c.what;
  }
}

// Many folders' caches share one bound: past it a cache lets its own
// oldest go, and one that holds nothing keeps nothing.
TEST(KeptFiles, AllCachesOfTheProcessShareOneBound) {
  base::ScopedTempDir tmp;
  WriteSettled(tmp, {{"a", 1}, {"b", 1}, {"c", 1}});
  const std::string root = tmp.Sub("root");
  const size_t before = KeptFiles::HeldByProcess();
  KeptFiles::SetProcessBound(before + 2, size_t{1} << 20);
  {
    KeptFiles first(root), second(root);
    EXPECT_TRUE(Offer(first, root, "a", root + "/a"));
    EXPECT_TRUE(Offer(first, root, "b", root + "/b"));
    EXPECT_FALSE(Offer(second, root, "c", root + "/c")) << "the second holds nothing to let go";
    EXPECT_TRUE(Offer(first, root, "c", root + "/c")) << "the first lets its oldest go";
    EXPECT_EQ(first.Find("a"), nullptr);
    EXPECT_NE(first.Find("c"), nullptr);
    EXPECT_EQ(KeptFiles::HeldByProcess(), before + 2);
  }
  EXPECT_EQ(KeptFiles::HeldByProcess(), before);
  KeptFiles::SetProcessBound(1024, size_t{128} << 20);
}

}  // namespace
}  // namespace fernwick::filewatch
