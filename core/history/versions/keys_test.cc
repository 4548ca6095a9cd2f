#include "core/history/versions/keys.h"

#include <gtest/gtest.h>

namespace fernwick::versions {
namespace {

TEST(HistoryKeys, IdKeysOnlyForFernwickPagesWithUUIDs) {
  const std::string upper = "0F8FAD5B-D9CB-469F-A165-70867728950E";
  const std::string path_key = "path:" + Hash("/docs/notes.html");
  struct Case {
    const char* path;
    std::string id;
    std::string want;
  } cases[] = {
      {"/docs/notes.fernwick", upper, "id:0f8fad5b-d9cb-469f-a165-70867728950e"},
      {"/docs/notes.FernWick", upper, "id:0f8fad5b-d9cb-469f-a165-70867728950e"},
      {"/docs/notes.html", upper, path_key},
      {"/docs/notes.fernwick", "not-a-uuid", "path:" + Hash("/docs/notes.fernwick")},
      {"/docs/notes.fernwick", "", "path:" + Hash("/docs/notes.fernwick")},
      {"/docs/notes.fernwick", upper + "0", "path:" + Hash("/docs/notes.fernwick")},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyFor(c.path, c.id), c.want) << c.path << " " << c.id;
  EXPECT_EQ(path_key.size(), 5u + 64u);
}

TEST(HistoryKeys, IDFromKey) {
  std::string id;
  EXPECT_TRUE(IDFromKey("id:0F8FAD5B-D9CB-469F-A165-70867728950E", &id));
  EXPECT_EQ(id, "0f8fad5b-d9cb-469f-a165-70867728950e");
  EXPECT_FALSE(IDFromKey("id:nope", &id));
  EXPECT_EQ(id, "");
  EXPECT_FALSE(IDFromKey("path:" + Hash("x"), &id));
}

TEST(HistoryKeys, HashIsLowerHexSha256) {
  EXPECT_EQ(Hash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Each case is asked with two keys in turn: every answer carries its own
// key's tag.
TEST(HistoryFolders, DisplayBase) {
  struct Case {
    std::string path;
    std::string base;
  } cases[] = {
      {"/x/My Report (final).html", "My_Report_final"},
      {"/x/%%%.html", "file"},
      {"/x/" + std::string(60, 'a') + ".html", std::string(40, 'a')},
      {"/x/.hidden", "file"},
      {"/x/a.b.c.html", "a.b.c"},
      {"/x/--notes__.fernwick", "notes"},
      {"/x/noext", "noext"},
  };
  for (const std::string k : {"path:abc", "id:1", "path:abc"}) {
    const std::string h = Hash(k).substr(0, 8);
    for (const Case& c : cases) EXPECT_EQ(DisplayBase(c.path, k), c.base + "-" + h) << c.path << " " << k;
  }
}

TEST(HistoryFolders, FolderMatchesBase) {
  EXPECT_TRUE(FolderMatchesBase("B-1234abcd", "B-1234abcd"));
  EXPECT_TRUE(FolderMatchesBase("B-1234abcd-2", "B-1234abcd"));
  EXPECT_TRUE(FolderMatchesBase("B-1234abcd-10000", "B-1234abcd"));
  EXPECT_FALSE(FolderMatchesBase("B-1234abcd-x", "B-1234abcd"));
  EXPECT_FALSE(FolderMatchesBase("B-1234abcd-", "B-1234abcd"));
  EXPECT_FALSE(FolderMatchesBase("B-1234abcd2", "B-1234abcd"));
}

TEST(HistoryKeys, SamePathIgnoresCaseAfterCleaning) {
  EXPECT_TRUE(SamePath("/A/b/../C.html", "/a/c.HTML"));
  EXPECT_TRUE(SamePath("/a//c.html", "/a/c.html"));
  EXPECT_FALSE(SamePath("/a/c.html", "/a/d.html"));
}

}  // namespace
}  // namespace fernwick::versions
