#include "core/agents/folder_view/agyview.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "lib/base/file_util.h"

namespace fernwick::agyview {
namespace {

struct Folder {
  std::string path = *base::MakeTempDir("fw-view-");
  ~Folder() { (void)base::RemoveAll(path); }
};

TEST(Build, CopiesTheTreeWithoutDotEntriesAndKeepsLinksAsLinks) {
  Folder src, out;
  ASSERT_TRUE(base::MkdirAll(src.path + "/sub/deeper", 0755));
  ASSERT_TRUE(base::WriteFile(src.path + "/sub/deeper/a.txt", "alpha", 0640));
  ASSERT_TRUE(base::WriteFile(src.path + "/.env", "secret", 0644));
  ASSERT_TRUE(base::MkdirAll(src.path + "/.git", 0755));
  ASSERT_TRUE(base::WriteFile(src.path + "/.git/config", "x", 0644));
  ASSERT_TRUE(base::Symlink("sub/deeper/a.txt", src.path + "/link"));
  std::string dest = out.path + "/view";
  ASSERT_TRUE(Build(base::Background(), src.path, dest));
  EXPECT_EQ(base::ReadFile(dest + "/sub/deeper/a.txt").value_or(""), "alpha");
  EXPECT_EQ(base::Stat(dest + "/sub/deeper/a.txt")->perm(), 0640u);
  EXPECT_EQ(base::Stat(dest)->perm(), 0700u);
  EXPECT_FALSE(base::Exists(dest + "/.env"));
  EXPECT_FALSE(base::Exists(dest + "/.git"));
  EXPECT_EQ(base::ReadLink(dest + "/link").value_or(""), "sub/deeper/a.txt");
}

TEST(Build, RefusesATooBigSourceBeforeCopyingAndEndsWithItsContext) {
  Folder src, out;
  for (size_t i = 0; i <= kMaxFiles; ++i) ASSERT_TRUE(base::WriteFile(src.path + "/f" + std::to_string(i), "", 0644));
  auto big = Build(base::Background(), src.path, out.path + "/view");
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().message(), kTooBig);
  EXPECT_FALSE(base::Exists(out.path + "/view"));
  base::Context done = base::WithCancel(base::Background());
  done.Cancel();
  auto cancelled = Build(done, out.path, out.path + "/view2");
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_TRUE(cancelled.error().Is(base::kCanceled));
}

}  // namespace
}  // namespace fernwick::agyview
