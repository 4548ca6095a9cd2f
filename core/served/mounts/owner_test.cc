#include "core/served/mounts/owner.h"

#include <gtest/gtest.h>

#include "core/system/config/config_testing.h"

namespace fernwick::servedmount {
namespace {

TEST(OwnerOf, FirstServingEntryWins) {
  std::vector<config::ServedFolder> entries = {
      {.ID = "s0", .Name = "old", .Path = "/h/notes", .Serving = false},
      {.ID = "s1", .Name = "notes", .Path = "/h/notes", .Serving = true},
      {.ID = "s2", .Name = "inner", .Path = "/h/notes/inner", .Serving = true},
      {.ID = "s3", .Name = "deep", .Path = "/h/deep", .Serving = true},
  };
  struct Case {
    std::string path, id, rel;  // id "" for no owner
  } cases[] = {
      {"/h/notes/a.html", "s1", "a.html"},
      {"/h/notes/inner/b.html", "s1", "inner/b.html"},  // the first entry in order
      {"/h/notes", "s1", "."},
      {"/h/notes-2/a.html", "", ""},  // a sibling that shares the prefix
      {"/h/deep/x/y z.html", "s3", "x/y z.html"},
      {"/elsewhere/a.html", "", ""},
  };
  for (const Case& c : cases) {
    auto o = OwnerOf(entries, c.path, "fernwick.localhost", 4567);
    if (c.id.empty()) {
      EXPECT_FALSE(o) << c.path;
      continue;
    }
    ASSERT_TRUE(o) << c.path;
    EXPECT_EQ(o->folder_id, c.id) << c.path;
    EXPECT_EQ(o->relative_path, c.rel) << c.path;
  }
  auto o = OwnerOf(entries, "/h/deep/x/y z.html", "fernwick.localhost", 4567);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->public_origin, "http://deep.fernwick.localhost:4567");
  EXPECT_EQ(OwnerURL(o->public_origin, o->relative_path), "http://deep.fernwick.localhost:4567/x/y%20z.html");
}

// Each name of the relative path is escaped on its own; "/" stays between.
TEST(OwnerURL, EscapesEachNameOfThePath) {
  struct Case {
    std::string rel, url;
  } cases[] = {
      {"a.html", "http://n.fernwick.localhost:1/a.html"},
      {"a#b.html", "http://n.fernwick.localhost:1/a%23b.html"},
      {"100%.html", "http://n.fernwick.localhost:1/100%25.html"},
      {"my notes.html", "http://n.fernwick.localhost:1/my%20notes.html"},
      {"what?.html", "http://n.fernwick.localhost:1/what%3F.html"},
      {"sub dir/x#1.html", "http://n.fernwick.localhost:1/sub%20dir/x%231.html"},
      {"caf\xc3\xa9.html", "http://n.fernwick.localhost:1/caf%C3%A9.html"},
  };
  for (const Case& c : cases) EXPECT_EQ(OwnerURL("http://n.fernwick.localhost:1", c.rel), c.url) << c.rel;
}

TEST(OwnerOf, AStoppedEntryOwnsNothing) {
  std::vector<config::ServedFolder> entries = {{.ID = "s0", .Name = "n", .Path = "/h/n", .Serving = false}};
  EXPECT_FALSE(OwnerOf(entries, "/h/n/a.html", "fernwick.localhost", 1));
}

// Another spelling of the folder's path (here through a link) still names
// the file relative to the folder.
TEST(RelativeWithin, AnotherSpellingOfTheFolder) {
  config::testing::TempConfig tc;
  std::string real = tc.MakeDir("real/sub");
  std::string link = tc.Sub("link");
  ASSERT_EQ(::symlink(tc.Sub("real").c_str(), link.c_str()), 0);
  EXPECT_EQ(RelativeWithin(link + "/sub/a.html", tc.Sub("real")).value_or("<none>"), "sub/a.html");
  EXPECT_EQ(RelativeWithin(tc.Sub("real") + "/sub/a.html", tc.Sub("real")).value_or("<none>"), "sub/a.html");
  EXPECT_FALSE(RelativeWithin(tc.Sub("other/a.html"), tc.Sub("real")));
}

}  // namespace
}  // namespace fernwick::servedmount
