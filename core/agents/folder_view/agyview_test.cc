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

// Everything a stand-in agent reads by going through the view, links
// followed as any program would, a few folders deep (a link to "." loops).
void ReadThrough(const std::string& dir, int depth, std::string* seen) {
  auto entries = base::ListDirInfo(dir);
  if (!entries || depth > 3) return;
  for (const base::DirEntryInfo& e : *entries) {
    const std::string path = dir + "/" + e.name;
    auto info = base::Stat(path);
    if (!info) continue;
    if (info->is_dir) ReadThrough(path, depth + 1, seen);
    else if (info->is_regular) *seen += base::ReadFile(path).value_or("");
  }
}

TEST(Build, LinksAreJudgedWhereTheFileSystemTakesThem) {
  Folder src, out, home;
  const std::string secret = home.path + "/.ssh/id";
  ASSERT_TRUE(base::MkdirAll(home.path + "/.ssh", 0700));
  ASSERT_TRUE(base::WriteFile(secret, "SECRET-KEY", 0600));
  const std::string s = src.path + "/src";
  ASSERT_TRUE(base::MkdirAll(s + "/docs", 0755));
  ASSERT_TRUE(base::WriteFile(s + "/docs/a.txt", "alpha", 0644));
  // x leads to the folder itself; each x in a chain stays where it is while
  // its text grows, so as many ".." climb out of the folder again although
  // the cleaned text of the chain stays inside.
  std::string chain;
  for (int i = 0; i < 16; ++i) chain += "x/";
  for (int i = 0; i < 16; ++i) chain += "../";
  chain += secret.substr(1);
  struct Case {
    const char* name;
    std::string target;
    bool kept;
  } cases[] = {
      {"x", ".", true},
      {"through", "x/x/docs/a.txt", true},
      {"docs/back", "../x/docs/a.txt", true},
      {"y", chain, false},
      {"docs/y", "../" + chain, false},
      {"up", "x/../src/docs/a.txt", false},
      {"nowhere", "missing/../../x", false},
      {"dangling", "missing", false},
  };
  for (const Case& c : cases) ASSERT_TRUE(base::Symlink(c.target, s + "/" + c.name)) << c.name;
  ASSERT_EQ(base::ReadFile(s + "/y").value_or(""), "SECRET-KEY") << "the chain reaches the secret in the source";
  const std::string dest = out.path + "/view";
  ASSERT_TRUE(Build(base::Background(), s, dest));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(base::Lstat(dest + "/" + c.name).has_value(), c.kept);
    if (c.kept) { EXPECT_EQ(base::ReadLink(dest + "/" + c.name).value_or(""), c.target); }
  }
  EXPECT_EQ(base::ReadFile(dest + "/through").value_or(""), "alpha");
  std::string seen;
  ReadThrough(dest, 0, &seen);
  EXPECT_NE(seen.find("alpha"), std::string::npos);
  EXPECT_EQ(seen.find("SECRET"), std::string::npos);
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
