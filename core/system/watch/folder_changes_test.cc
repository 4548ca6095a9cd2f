#include "core/system/watch/folder_changes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

#include "lib/base/file_util.h"

namespace fernwick::filewatch {
namespace {

TEST(FolderChangesTest, EveryKindOfChangeIsSeenAndALookAloneIsNot) {
  struct Case {
    const char* name;
    std::function<void(const std::string& dir)> act;
    bool changed;
  } cases[] = {
      {"nothing", [](const std::string&) {}, false},
      {"a file read", [](const std::string& d) { (void)base::ReadFile(d + "/a/kept"); }, false},
      {"a file made", [](const std::string& d) { ASSERT_TRUE(base::WriteFile(d + "/a/new", "x")); }, true},
      {"a file renamed over another",
       [](const std::string& d) {
         ASSERT_TRUE(base::WriteFile(d + "/b/.tmp", "y"));
         ASSERT_EQ(std::rename((d + "/b/.tmp").c_str(), (d + "/a/kept").c_str()), 0);
       },
       true},
      {"a file removed", [](const std::string& d) { ASSERT_EQ(unlink((d + "/a/kept").c_str()), 0); }, true},
      {"a mode changed", [](const std::string& d) { ASSERT_EQ(chmod((d + "/a/kept").c_str(), 0600), 0); }, true},
      {"a file beside the folders", [](const std::string& d) { ASSERT_TRUE(base::WriteFile(d + "/other", "z")); },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::ScopedTempDir dir;
    ASSERT_TRUE(base::MkdirAll(dir.Sub("a"), 0700));
    ASSERT_TRUE(base::MkdirAll(dir.Sub("b"), 0700));
    ASSERT_TRUE(base::WriteFile(dir.Sub("a/kept"), "k"));
    auto changes = FolderChanges::Watch({dir.Sub("a"), dir.Sub("b")});
    ASSERT_TRUE(changes.has_value()) << changes.error().message();
    const uint64_t before = (*changes)->Generation();
    c.act(dir.path());
    const uint64_t after = (*changes)->Generation();
    EXPECT_EQ(after != before, c.changed);
    EXPECT_EQ((*changes)->Generation(), after);  // seen once
  }
}

TEST(FolderChangesTest, AFolderThatWentAwayIsAChangeAtEveryLook) {
  base::ScopedTempDir dir;
  ASSERT_TRUE(base::MkdirAll(dir.Sub("a"), 0700));
  auto changes = FolderChanges::Watch({dir.Sub("a")});
  ASSERT_TRUE(changes.has_value());
  const uint64_t before = (*changes)->Generation();
  ASSERT_EQ(rmdir(dir.Sub("a").c_str()), 0);
  ASSERT_TRUE(base::MkdirAll(dir.Sub("a"), 0700));  // made again, unwatched
  const uint64_t gone = (*changes)->Generation();
  EXPECT_NE(gone, before);
  EXPECT_NE((*changes)->Generation(), gone);
  EXPECT_FALSE(FolderChanges::Watch({dir.Sub("missing")}).has_value());
}

}  // namespace
}  // namespace fernwick::filewatch
