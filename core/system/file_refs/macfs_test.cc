#include "core/system/file_refs/macfs.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <functional>

#include <gtest/gtest.h>

namespace fernwick::macfs {
namespace {
namespace fs = std::filesystem;

class MacfsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("macfs-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "docs");
    dir_ = fs::canonical(dir_);
    old_data_home_ = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
  }
  void TearDown() override {
    if (old_data_home_.empty()) unsetenv("XDG_DATA_HOME");
    else setenv("XDG_DATA_HOME", old_data_home_.c_str(), 1);
    fs::remove_all(dir_);
  }
  static std::string Slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path dir_;
  std::string old_data_home_;
};

TEST_F(MacfsTest, BookmarkFollowsRenameAndReportsGone) {
  fs::path f = dir_ / "docs" / "a.html";
  std::ofstream(f) << "x";
  auto mark = Bookmark(f.string());
  ASSERT_TRUE(mark);
  auto r = ResolveBookmark(*mark);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->path, f.string());
  EXPECT_FALSE(r->stale);

  fs::rename(f, dir_ / "docs" / "b.html");
  r = ResolveBookmark(*mark);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->path, (dir_ / "docs" / "b.html").string());
  EXPECT_TRUE(r->stale);

  fs::remove(dir_ / "docs" / "b.html");
  EXPECT_EQ(ResolveBookmark(*mark).error().message(), "macfs: the bookmarked file is gone");
  EXPECT_EQ(ResolveBookmark("").error().message(), "macfs: empty bookmark");
  EXPECT_EQ(Bookmark((dir_ / "none").string()).error().message(), "macfs: no bookmark for " + (dir_ / "none").string());
}

TEST_F(MacfsTest, TheBookmarkedFileIsKnownWhereverItMovedButACopyIsNot) {
  fs::create_directories(dir_ / "other");
  fs::path f = dir_ / "docs" / "a.html";
  std::ofstream(f) << "x";
  auto mark = Bookmark(f.string());
  ASSERT_TRUE(mark);
  fs::copy_file(f, dir_ / "docs" / "copy.html");
  fs::rename(f, dir_ / "other" / "a.html");
  EXPECT_TRUE(IsBookmarkedFile(*mark, (dir_ / "other" / "a.html").string()));
  EXPECT_FALSE(IsBookmarkedFile(*mark, (dir_ / "docs" / "copy.html").string()));
  EXPECT_FALSE(IsBookmarkedFile(*mark, f.string()));
  EXPECT_FALSE(IsBookmarkedFile("", (dir_ / "other" / "a.html").string()));
}

TEST_F(MacfsTest, BookmarkThroughLinkResolvesLink) {
  std::ofstream(dir_ / "docs" / "real.html") << "x";
  fs::create_directory_symlink(dir_ / "docs", dir_ / "link");
  auto mark = Bookmark((dir_ / "link" / "real.html").string());
  ASSERT_TRUE(mark);
  auto r = ResolveBookmark(*mark);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->path, (dir_ / "docs" / "real.html").string());
}

TEST_F(MacfsTest, AppsForBundleID) {
  fs::path apps = dir_ / "data" / "applications";
  fs::create_directories(apps);
  std::ofstream(apps / "one.desktop") << "[Desktop Entry]\nName=One\nX-Fernwick-BundleID=com.fernwick.app.one\n";
  std::ofstream(apps / "other.desktop") << "[Desktop Entry]\nX-Fernwick-BundleID=com.fernwick.app.two\n";
  std::ofstream(apps / "action.desktop") << "[Desktop Action x]\nX-Fernwick-BundleID=com.fernwick.app.one\n";
  auto found = AppsForBundleID("com.fernwick.app.one");
  EXPECT_EQ(found, std::vector<std::string>{(apps / "one.desktop").string()});
  EXPECT_TRUE(AppsForBundleID("com.nobody").empty());
  EXPECT_TRUE(AppsForBundleID("").empty());
}

TEST_F(MacfsTest, TrashWritesInfoAndSurvivesClash) {
  fs::path trash = dir_ / "data" / "Trash";
  for (int i = 0; i < 2; i++) {
    fs::path f = dir_ / "docs" / "page one.html";
    std::ofstream(f) << "copy " << i;
    ASSERT_TRUE(Trash(f.string()));
    EXPECT_FALSE(fs::exists(f));
  }
  EXPECT_EQ(Slurp(trash / "files" / "page one.html"), "copy 0");
  EXPECT_EQ(Slurp(trash / "files" / "page one 2.html"), "copy 1");
  std::string info = Slurp(trash / "info" / "page one 2.html.trashinfo");
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + (dir_ / "docs").string() + "/page%20one.html\nDeletionDate=", 0), 0u)
      << info;

  fs::create_directories(dir_ / "docs" / "folder" / "inner");
  ASSERT_TRUE(Trash((dir_ / "docs" / "folder").string()));
  EXPECT_TRUE(fs::is_directory(trash / "files" / "folder" / "inner"));

  auto missing = Trash((dir_ / "docs" / "missing.html").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message().rfind("macfs: ", 0), 0u);
}

// The Trash at the top of another file system is used only when it is this
// user's own private folder, or a user folder in a shared sticky ".Trash".
TEST_F(MacfsTest, TopTrashRefusesLinksAndForeignFolders) {
  const std::string uid = std::to_string(getuid());
  bool gave_away = false;  // whether a case's chown took
  struct Case {
    const char* name;
    std::function<void(const fs::path& top)> make;
    std::string want;  // the folder given, relative to top; "" for a refusal
  } cases[] = {
      {"nothing there yet", [](const fs::path&) {}, ".Trash-" + uid},
      {"own private folder", [&](const fs::path& t) { fs::create_directory(t / (".Trash-" + uid)); fs::permissions(t / (".Trash-" + uid), fs::perms::owner_all); }, ".Trash-" + uid},
      {"a link to a private folder",
       [&](const fs::path& t) {
         fs::create_directory(t / "elsewhere");
         fs::permissions(t / "elsewhere", fs::perms::owner_all);
         fs::create_directory_symlink(t / "elsewhere", t / (".Trash-" + uid));
       },
       ""},
      {"another account's folder",
       [&](const fs::path& t) {
         fs::create_directory(t / (".Trash-" + uid));
         fs::permissions(t / (".Trash-" + uid), fs::perms::owner_all);
         gave_away = chown((t / (".Trash-" + uid)).c_str(), getuid() + 1, getgid()) == 0;
       },
       ""},
      {"open to others",
       [&](const fs::path& t) {
         fs::create_directory(t / (".Trash-" + uid));
         fs::permissions(t / (".Trash-" + uid), fs::perms::all);
       },
       ""},
      {"shared sticky .Trash",
       [](const fs::path& t) {
         fs::create_directory(t / ".Trash");
         fs::permissions(t / ".Trash", fs::perms::all | fs::perms::sticky_bit);
       },
       ".Trash/" + uid},
      {"shared .Trash without the sticky bit",
       [](const fs::path& t) {
         fs::create_directory(t / ".Trash");
         fs::permissions(t / ".Trash", fs::perms::all);
       },
       ".Trash-" + uid},
      {"shared .Trash as a link to a sticky folder",
       [](const fs::path& t) {
         fs::create_directory(t / "sticky");
         fs::permissions(t / "sticky", fs::perms::all | fs::perms::sticky_bit);
         fs::create_directory_symlink(t / "sticky", t / ".Trash");
       },
       ".Trash-" + uid},
      {"shared sticky .Trash whose user folder belongs to another account",
       [&](const fs::path& t) {
         fs::create_directories(t / ".Trash" / uid);
         fs::permissions(t / ".Trash", fs::perms::all | fs::perms::sticky_bit);
         fs::permissions(t / ".Trash" / uid, fs::perms::owner_all);
         gave_away = chown((t / ".Trash" / uid).c_str(), getuid() + 1, getgid()) == 0;
       },
       ".Trash-" + uid},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path top = dir_ / ("top" + std::to_string(n++));
    fs::create_directories(top);
    gave_away = false;
    c.make(top);
    // Without root (or as the root of a user namespace that maps no other
    // account) a folder cannot be given to another account.
    if (std::string(c.name).find("another account") != std::string::npos && !gave_away) continue;
    auto got = TopTrashDir(top.string());
    if (c.want.empty()) {
      ASSERT_FALSE(got) << *got;
      EXPECT_NE(got.error().message().find("is not a private folder of this user"), std::string::npos)
          << got.error().message();
    } else {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(*got, (top / c.want).string());
    }
  }
}

}  // namespace
}  // namespace fernwick::macfs
