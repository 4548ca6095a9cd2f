#include "core/program/script_fixes/kept_copies.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "lib/base/file_util.h"

namespace fernwick::scriptfix {
namespace {

constexpr char kAddress[] = "https://cdn.test/x@1.2.3/x.js";

// Writes bytes over the start of the file at path in place, its
// modification time set back to what it was.
void WriteInPlace(const std::string& path, const std::string& bytes) {
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::futimens(fd, times), 0);
  ::close(fd);
}

// A copy known (and looked at twice, so that it is known again without
// reading it), then changed on disk in one way: the next look must see the
// change, whichever way it came.
TEST(KeptCopy, NeverKnownAgainPastAChange) {
  const std::string key = pageapps::ScriptCacheKey(kAddress);
  struct Case {
    const char* name;
    std::function<void(const std::string& root, const std::string& dir)> change;
    const char* url;  // of the copy then seen, or nullptr for none
  };
  const std::vector<Case> cases = {
      {"nothing", [](const std::string&, const std::string&) {}, kAddress},
      {"the script replaced by other bytes of its size",
       [&](const std::string&, const std::string& dir) { ASSERT_TRUE(base::WriteFile(dir + "/" + key + ".js", "y();\n")); },
       nullptr},
      {"the script written in place, its time set back",
       [&](const std::string&, const std::string& dir) { WriteInPlace(dir + "/" + key + ".js", "y"); }, nullptr},
      {"the script written through a link in another folder",
       [&](const std::string& root, const std::string& dir) {
         ASSERT_EQ(::link((dir + "/" + key + ".js").c_str(), (root + "/elsewhere.js").c_str()), 0);
         WriteInPlace(root + "/elsewhere.js", "z");
       },
       nullptr},
      {"the record removed",
       [&](const std::string&, const std::string& dir) { ASSERT_TRUE(base::Remove(dir + "/" + key + ".json")); },
       nullptr},
      {"the script removed",
       [&](const std::string&, const std::string& dir) { ASSERT_TRUE(base::Remove(dir + "/" + key + ".js")); },
       nullptr},
      {"a folder above swapped for one with another copy",
       [&](const std::string& root, const std::string&) {
         std::filesystem::rename(root + "/apps", root + "/apps.old");
         ASSERT_TRUE(pageapps::WriteCachedScriptOnce(root, key, "https://cdn.test/other.js", "w();\n"));
       },
       "https://cdn.test/other.js"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::ScopedTempDir root;
    const std::string dir = pageapps::ScriptCacheDir(root.path());
    EXPECT_FALSE(KeptCopy(root.path(), key));
    ASSERT_TRUE(pageapps::WriteCachedScriptOnce(root.path(), key, kAddress, "x();\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // settled
    for (int i = 0; i < 3; i++) {
      auto meta = KeptCopy(root.path(), key);
      ASSERT_TRUE(meta);
      EXPECT_EQ(meta->url, kAddress);
    }
    c.change(root.path(), dir);
    for (int i = 0; i < 2; i++) {
      auto meta = KeptCopy(root.path(), key);
      if (!c.url) {
        EXPECT_FALSE(meta) << meta->url;
      } else {
        ASSERT_TRUE(meta);
        EXPECT_EQ(meta->url, c.url);
      }
    }
  }
}

TEST(KeptCopy, RefusesBadKeysAndNoFolder) {
  const std::string key = pageapps::ScriptCacheKey(kAddress);
  base::ScopedTempDir root;
  EXPECT_FALSE(KeptCopy(root.path(), key));
  EXPECT_FALSE(KeptCopy(root.path(), "ABC"));
  EXPECT_FALSE(KeptCopy("", key));
}

}  // namespace
}  // namespace fernwick::scriptfix
