#include "core/apps/powers/roots.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::pageapps {
namespace {

// A temporary tree with a home folder and a configuration folder outside
// any dot folder; HOME points at the home folder while the test runs.
class Roots : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = base::filepath::EvalSymlinks(base::MakeTempDir("fw-roots-").value()).value();
    home_ = base::filepath::Join(tmp_, "users", "someone");
    config_ = base::filepath::Join(tmp_, "conf", "fernwick");
    for (const std::string& d : {home_ + "/Documents/notes", home_ + "/.hidden/x", config_ + "/apps"}) {
      ASSERT_TRUE(base::MkdirAll(d));
    }
    ASSERT_TRUE(base::WriteFile(home_ + "/Documents/a.html", "x"));
    ASSERT_TRUE(base::Symlink(home_ + "/.hidden", home_ + "/Documents/link"));
    ASSERT_TRUE(base::MkdirAll(home_ + "/Documents/sub-folder.html"));
    if (const char* h = getenv("HOME")) saved_home_ = h;
    setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_home_) setenv("HOME", saved_home_->c_str(), 1);
    (void)base::RemoveAll(tmp_);
  }
  std::string tmp_, home_, config_;
  std::optional<std::string> saved_home_;
};

TEST_F(Roots, WhatMayBeGiven) {
  struct Case {
    std::string path, kind;
    std::string error;   // "" allowed
    std::string result;  // when allowed; "" the path itself
  } cases[] = {
      {"/", "directory", "pageapps: path refused: home", ""},
      {home_, "directory", "pageapps: path refused: home", ""},
      {base::filepath::Join(tmp_, "users"), "directory", "pageapps: path refused: home", ""},
      {home_ + "/Documents", "directory", "", ""},
      {home_ + "/Documents/a.html", "file", "", ""},
      {home_ + "/Documents/notes/../a.html", "file", "", home_ + "/Documents/a.html"},
      {home_ + "/.hidden/x", "directory", "pageapps: path refused: hidden", ""},
      {home_ + "/Documents/link/x", "directory", "pageapps: path refused: hidden", ""},
      {config_, "directory", "pageapps: path refused: config", ""},
      {config_ + "/apps", "directory", "pageapps: path refused: config", ""},
      {"Documents", "directory", "pageapps: path refused", ""},
      {home_ + std::string("/Documents\0x", 12), "directory", "pageapps: path refused", ""},
      {home_ + "/Documents", "file", "pageapps: path refused: kind", ""},
      {home_ + "/Documents/a.html", "directory", "pageapps: path refused: kind", ""},
      {home_ + "/Documents", "folder", "pageapps: path refused: kind", ""},
      {home_ + "/Documents/new.html", "save", "", ""},
      {home_ + "/Documents/a.html", "save", "", ""},
      {home_ + "/Documents/.new.html", "save", "pageapps: path refused: kind", ""},
      {home_ + "/Documents/sub-folder.html", "save", "pageapps: path refused: kind", ""},
      {home_ + "/Documents/", "save", "pageapps: path refused: kind", ""},
      {home_ + "/.hidden/new.html", "save", "pageapps: path refused: hidden", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " as " + c.kind);
    auto got = RootAllowed(c.path, c.kind, config_);
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(*got, c.result.empty() ? c.path : c.result);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message(), c.error);
      EXPECT_EQ(got.error().code(), kPathRefused);
    }
  }
  auto missing = RootAllowed(home_ + "/nowhere", "directory", config_);
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().code(), kPathRefused);
  EXPECT_EQ(PathRefusalReason(RootAllowed("/", "directory", config_).error()), "home");
  EXPECT_EQ(PathRefusalReason(RootAllowed("x", "directory", config_).error()), "");
}

TEST_F(Roots, LibraryFolderOutsideItsCloudFolders) {
  ASSERT_TRUE(base::MkdirAll(home_ + "/Library/Caches/x"));
  ASSERT_TRUE(base::MkdirAll(home_ + "/Library/Mobile Documents/y"));
  EXPECT_EQ(LibraryRefused(home_ + "/Library/Caches/x"), "library");
  EXPECT_EQ(LibraryRefused(home_ + "/Library"), "library");
  EXPECT_EQ(LibraryRefused(home_ + "/Library/Mobile Documents/y"), "");
  EXPECT_EQ(LibraryRefused(home_ + "/Documents"), "");
  EXPECT_EQ(LibraryRefused(home_), "home");
}

TEST_F(Roots, AConfigurationFolderThatCannotBeReadCountsAsEverywhere) {
  EXPECT_TRUE(InsideConfig(home_ + "/Documents", tmp_ + "/missing"));
  EXPECT_FALSE(InsideConfig(home_ + "/Documents", config_));
  EXPECT_TRUE(InsideConfig(config_ + "/apps/nothing-yet", config_));
}

TEST(SafeRel, PathsBelowARoot) {
  struct Case {
    std::string rel;
    bool safe;
  } cases[] = {
      {"notes/today.md", true},
      {"a", true},
      {std::string(1024, 'a'), true},
      {std::string(1025, 'a'), false},
      {"", false},
      {"/etc/passwd", false},
      {"a//b", false},
      {"a/", false},
      {"a/.git/config", false},
      {".", false},
      {"..", false},
      {"a/../b", false},
      {"a\\b", false},
      {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rel.substr(0, 40));
    EXPECT_EQ(SafeRel(c.rel), c.safe);
  }
}

}  // namespace
}  // namespace fernwick::pageapps
