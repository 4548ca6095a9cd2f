#include "core/agents/folder_view/agyview.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "lib/base/file_util.h"

namespace fernwick::agyview {
namespace {

struct Folder {
  std::string path = *base::MakeTempDir("fw-view-");
  ~Folder() { (void)base::RemoveAll(path); }
};

TEST(Build, LeavesOutDotEntriesAndLinksThatLeadOut) {
  Folder src, out;
  const std::string s = src.path + "/src";
  ASSERT_TRUE(base::MkdirAll(s + "/src/.cache", 0755));
  ASSERT_TRUE(base::MkdirAll(s + "/.git", 0755));
  ASSERT_TRUE(base::MkdirAll(s + "/docs", 0755));
  ASSERT_TRUE(base::WriteFile(s + "/src/main.js", "alpha", 0640));
  ASSERT_TRUE(base::WriteFile(s + "/src/run.sh", "#!/bin/sh\n", 0755));
  ASSERT_TRUE(base::WriteFile(s + "/src/.cache/x", "x", 0644));
  ASSERT_TRUE(base::WriteFile(s + "/.env", "TOKEN=1", 0644));
  ASSERT_TRUE(base::WriteFile(s + "/.git/config", "x", 0644));
  ASSERT_TRUE(base::WriteFile(src.path + "/x", "outside", 0644));
  ASSERT_TRUE(base::Symlink("../src/main.js", s + "/docs/inside"));
  ASSERT_TRUE(base::Symlink("../x", s + "/up"));
  ASSERT_TRUE(base::Symlink("/etc", s + "/etc"));
  ASSERT_TRUE(base::Symlink("../../x", s + "/docs/up2"));
  ASSERT_TRUE(::mkfifo((s + "/pipe").c_str(), 0600) == 0);
  const std::string dest = out.path + "/a/view";
  ASSERT_TRUE(Build(base::Background(), s, dest));
  EXPECT_EQ(base::Stat(dest)->perm(), 0700u);
  EXPECT_EQ(base::ReadFile(dest + "/src/main.js").value_or(""), "alpha");
  EXPECT_EQ(base::Stat(dest + "/src/main.js")->perm(), 0600u);
  EXPECT_EQ(base::Stat(dest + "/src/run.sh")->perm(), 0700u);
  for (const char* gone : {"/.env", "/.git", "/src/.cache", "/up", "/etc", "/docs/up2", "/pipe"}) {
    EXPECT_FALSE(base::Lstat(dest + gone)) << gone;
  }
  EXPECT_EQ(base::ReadLink(dest + "/docs/inside").value_or(""), "../src/main.js");
  EXPECT_EQ(base::ReadFile(dest + "/docs/inside").value_or(""), "alpha");
}

TEST(Build, StopsAtTheFileLimitAndWithItsContext) {
  Folder src, out;
  ASSERT_TRUE(base::MkdirAll(src.path + "/d", 0700));
  for (size_t i = 0; i < kMaxFiles; ++i) ASSERT_TRUE(base::WriteFile(src.path + "/d/f" + std::to_string(i), "", 0644));
  ASSERT_TRUE(Build(base::Background(), src.path, out.path + "/ok")) << "20000 files fit";
  ASSERT_TRUE(base::WriteFile(src.path + "/one-more", "", 0644));
  auto big = Build(base::Background(), src.path, out.path + "/view");
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().message(), kTooBig);
  EXPECT_TRUE(big.error().Is(kTooBigCode));

  base::Context done = base::WithCancel(base::Background());
  done.Cancel();
  auto cancelled = Build(done, src.path, out.path + "/view2");
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_TRUE(cancelled.error().Is(base::kCanceled));
}

TEST(Build, AnUnreadableFileIsLeftOutAndAnExistingFolderStops) {
  Folder src, out;
  ASSERT_TRUE(base::WriteFile(src.path + "/a", "a", 0644));
  ASSERT_TRUE(base::WriteFile(src.path + "/b", "b", 0000));
  ASSERT_TRUE(base::MkdirAll(src.path + "/sub", 0700));
  if (::geteuid() != 0) {
    ASSERT_TRUE(Build(base::Background(), src.path, out.path + "/view"));
    EXPECT_TRUE(base::Exists(out.path + "/view/a"));
    EXPECT_FALSE(base::Exists(out.path + "/view/b"));
  }
  ASSERT_TRUE(base::MkdirAll(out.path + "/again/sub", 0700));
  auto again = Build(base::Background(), src.path, out.path + "/again");
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().Is(base::kExist)) << again.error().message();
}

TEST(CopyFile, CopiesAtMostTheLimitIntoANewFile) {
  Folder d;
  ASSERT_TRUE(base::WriteFile(d.path + "/from", "0123456789", 0644));
  EXPECT_EQ(CopyFile(d.path + "/from", d.path + "/to", 4).value_or(99), 4u);
  EXPECT_EQ(base::ReadFile(d.path + "/to").value_or(""), "0123");
  EXPECT_EQ(base::Stat(d.path + "/to")->perm(), 0600u);
  EXPECT_FALSE(CopyFile(d.path + "/from", d.path + "/to", 100)) << "the target must be new";
  EXPECT_EQ(CopyFile(d.path + "/from", d.path + "/all", 100).value_or(99), 10u);
}

}  // namespace
}  // namespace fernwick::agyview
