// The store's files on disk: folder and file names, modes, meta.json, the
// index of histories and binding keys to paths.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/history/versions/keys.h"
#include "core/history/versions/store.h"
#include "core/history/versions/test_support.h"
#include "lib/json/writer.h"

namespace fernwick::versions {
namespace {

using std::chrono::seconds;
using testing::FolderNames;
using testing::PathExists;
using testing::ReadFileText;
using testing::SamplePage;
using testing::StoreFixture;
using testing::WriteFileText;

mode_t Mode(const std::string& path) {
  struct stat st;
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(StoreLayout, GoldenTreeAfterThreeSaves) {
  StoreFixture f;
  const std::string doc = f.Doc("docs/Q3 report.html");
  const std::string key = Key(doc, "");
  for (int i = 1; i <= 3; ++i) {
    auto r = f.store->Backup(key, doc, SamplePage(i));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(r->stored);
    f.Advance(seconds(1));
  }
  const std::string folder = "Q3_report-" + Hash(key).substr(0, 8);
  EXPECT_EQ(FolderNames(f.VersionsDir()), std::vector<std::string>{folder});
  const std::string dir = f.VersionsDir() + "/" + folder;
  const std::string v1 = "2025-03-04-10-11-12-345+0100", v2 = "2025-03-04-10-11-13-345+0100",
                    v3 = "2025-03-04-10-11-14-345+0100";
  // The first version is the group's keyframe; the others are deltas against
  // it; no version keeps a plain copy beside its encoded one.
  EXPECT_EQ(FolderNames(dir), (std::vector<std::string>{
                                  v1 + ".html.from-" + v1 + ".zst",
                                  v1 + ".key.html.zst",
                                  v2 + ".html.from-" + v1 + ".zst",
                                  v3 + ".html.from-" + v1 + ".zst",
                                  "meta.json",
                              }));
  const std::string want_meta = "{\n"
                                "  \"name\": \"Q3 report.html\",\n"
                                "  \"absPath\": \"" + doc + "\",\n"
                                "  \"key\": \"" + key + "\",\n"
                                "  \"updatedAt\": \"2025-03-04T09:11:14Z\",\n"
                                "  \"changes\": {\n"
                                "    \"" + v1 + ".html\": {\n"
                                "      \"first\": true\n"
                                "    },\n"
                                "    \"" + v2 + ".html\": {\n"
                                "      \"text\": true,\n"
                                "      \"where\": \"Budget\"\n"
                                "    },\n"
                                "    \"" + v3 + ".html\": {\n"
                                "      \"text\": true,\n"
                                "      \"where\": \"Budget\"\n"
                                "    }\n"
                                "  }\n"
                                "}";
  EXPECT_EQ(ReadFileText(dir + "/meta.json"), want_meta);
  EXPECT_EQ(ReadFileText(dir + "/" + v1 + ".html.from-" + v1 + ".zst"), "");
  EXPECT_EQ(Mode(f.VersionsDir()), 0700u);
  EXPECT_EQ(Mode(f.tmp.Sub("config")), 0700u);
  EXPECT_EQ(Mode(dir), 0700u);
  for (const std::string& n : FolderNames(dir)) EXPECT_EQ(Mode(dir + "/" + n), 0600u) << n;
  // Every version reads back, from plain or encoded copies.
  for (int i = 1; i <= 3; ++i) {
    const std::string name = std::vector<std::string>{v1, v2, v3}[i - 1] + ".html";
    auto bytes = f.store->Read(key, doc, name);
    ASSERT_TRUE(bytes) << bytes.error().message();
    EXPECT_EQ(*bytes, SamplePage(i));
  }
}

TEST(StoreLayout, EntryJSON) {
  StoreFixture f;
  const std::string doc = f.Doc("a.html");
  ASSERT_TRUE(f.store->Backup(Key(doc, ""), doc, "<p>x</p>"));
  auto list = f.store->List(Key(doc, ""), doc);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(*json::Write(EntryToJSON((*list)[0])),
            R"({"name":"2025-03-04-10-11-12-345+0100.html","time":"2025-03-04T10:11:12.345+01:00","seq":0,)"
            R"("size":8,"change":{"first":true}})");
}

TEST(StoreLayout, FolderNamesCollideMatchAndFollowRenames) {
  StoreFixture f;
  // A folder that already carries the display base pushes the history to B-2.
  const std::string doc = f.Doc("notes.html");
  const std::string key = Key(doc, "");
  const std::string base = DisplayBase(doc, key);
  ASSERT_TRUE(f.store->Dir());
  ASSERT_EQ(mkdir((f.VersionsDir() + "/" + base).c_str(), 0700), 0);
  WriteFileText(f.VersionsDir() + "/" + base + "/mine.txt", "not a history");
  ASSERT_TRUE(f.store->Backup(key, doc, "one"));
  EXPECT_TRUE(PathExists(f.VersionsDir() + "/" + base + "-2/meta.json"));

  // A folder renamed by hand to B-x no longer matches and gets the first free
  // name on the next opening (after a restart the index finds it by key).
  ASSERT_EQ(rename((f.VersionsDir() + "/" + base + "-2").c_str(), (f.VersionsDir() + "/" + base + "-x").c_str()), 0);
  f.Reopen();
  auto folder = f.store->ExistingFolder(key, doc);
  ASSERT_TRUE(folder) << folder.error().message();
  EXPECT_EQ(*folder, f.VersionsDir() + "/" + base + "-2");
  EXPECT_FALSE(PathExists(f.VersionsDir() + "/" + base + "-x"));

  // A .fernwick page keeps its id key under another name; its folder takes
  // the new display base on the next opening, even without a write.
  const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const std::string page = "<html documentid=\"" + id + "\"><p>x</p></html>";
  const std::string old_doc = f.Doc("old name.fernwick"), new_doc = f.Doc("new name.fernwick");
  ASSERT_EQ(Key(old_doc, page), "id:" + id);
  ASSERT_TRUE(f.store->Backup("id:" + id, old_doc, page));
  auto moved = f.store->ExistingFolder("id:" + id, new_doc);
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, f.VersionsDir() + "/new_name-" + Hash("id:" + id).substr(0, 8));
  EXPECT_FALSE(PathExists(f.VersionsDir() + "/old_name-" + Hash("id:" + id).substr(0, 8)));
}

TEST(StoreLayout, FoldersAndMissingHistories) {
  StoreFixture f;
  const std::string doc = f.Doc("a.html");
  const std::string key = Key(doc, "");
  auto missing = f.store->ExistingFolder(key, doc);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "no version history for this file");
  EXPECT_TRUE(missing.error().Is(kCodeNoHistory));
  EXPECT_FALSE(PathExists(f.VersionsDir()));
  auto made = f.store->Folder(key, doc);
  ASSERT_TRUE(made);
  EXPECT_TRUE(PathExists(*made + "/meta.json"));
  EXPECT_EQ(f.store->ExistingFolder(key, doc).value_or(""), *made);

  // A history folder replaced by a symbolic link or a file is refused.
  ASSERT_EQ(rename(made->c_str(), (*made + ".real").c_str()), 0);
  ASSERT_EQ(symlink((*made + ".real").c_str(), made->c_str()), 0);
  auto link = f.store->ExistingFolder(key, doc);
  ASSERT_FALSE(link);
  EXPECT_NE(link.error().message().find("is a symlink, not a directory"), std::string::npos);
  ASSERT_EQ(unlink(made->c_str()), 0);
  WriteFileText(*made, "x");
  auto file = f.store->Backup(key, doc, "bytes");
  ASSERT_FALSE(file);
  EXPECT_NE(file.error().message().find("is not a directory"), std::string::npos);
}

TEST(StoreLayout, Contains) {
  StoreFixture f;
  EXPECT_FALSE(f.store->Contains(f.VersionsDir()));
  EXPECT_FALSE(f.store->Contains(f.VersionsDir() + "/"));
  EXPECT_TRUE(f.store->Contains(f.VersionsDir() + "/h/v.html"));
  std::string upper = f.VersionsDir() + "/H";
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(f.store->Contains(upper));
  EXPECT_FALSE(f.store->Contains(f.VersionsDir() + "-other/x"));
  EXPECT_FALSE(f.store->Contains(f.VersionsDir() + "/../x"));
}

TEST(StoreLayout, BrokenMetaIsNeverOverwrittenAndLeavesTheIndex) {
  StoreFixture f;
  const std::string doc = f.Doc("a.html");
  const std::string key = Key(doc, "");
  auto folder = f.store->Folder(key, doc);
  ASSERT_TRUE(folder);
  WriteFileText(*folder + "/meta.json", "{broken");
  ASSERT_TRUE(f.store->Backup(key, doc, "v1"));
  EXPECT_EQ(ReadFileText(*folder + "/meta.json"), "{broken");
  f.Reopen();
  EXPECT_FALSE(f.store->BoundPath(key));
  EXPECT_FALSE(f.store->HasHistory(key, doc));
}

TEST(StoreLayout, ClaimConflictThenMoved) {
  StoreFixture f;
  const std::string first = f.Doc("first.html"), second = f.Doc("second.html");
  WriteFileText(first, "x");
  const std::string key = "id:0f8fad5b-d9cb-469f-a165-70867728950e";
  ASSERT_TRUE(f.store->Backup(key, first, "v1"));
  auto c = f.store->Claim(key, second);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->status, ClaimStatus::kConflict);
  EXPECT_EQ(c->other_path, first);
  // The same path spelled in other letter case is no conflict.
  std::string upper = first;
  upper.replace(upper.size() - 10, 5, "FIRST");
  EXPECT_EQ(f.store->Claim(key, upper)->status, ClaimStatus::kBound);
  ASSERT_EQ(unlink(first.c_str()), 0);
  c = f.store->Claim(key, second);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->status, ClaimStatus::kMoved);
  EXPECT_TRUE(c->meta_status);
  auto folder = f.store->ExistingFolder(key, second);
  ASSERT_TRUE(folder);
  EXPECT_NE(ReadFileText(*folder + "/meta.json").find("\"absPath\": \"" + second + "\""), std::string::npos);
  EXPECT_EQ(f.store->BoundPath(key).value_or(""), second);
}

TEST(StoreLayout, ListingSkipsWhatIsNotAVersion) {
  StoreFixture f;
  const std::string doc = f.Doc("a.html");
  const std::string key = Key(doc, "");
  auto folder = f.store->Folder(key, doc);
  ASSERT_TRUE(folder);
  const std::string name = "2025-03-04-10-11-12-345+0100.html";
  WriteFileText(*folder + "/bogus.html.from-2025-03-04-10-11-12-345+0100.zst", "x");
  ASSERT_EQ(symlink("/etc/hostname", (*folder + "/" + name).c_str()), 0);
  ASSERT_EQ(mkdir((*folder + "/2025-03-04-10-11-12-346+0100.html").c_str(), 0700), 0);
  WriteFileText(*folder + "/.fernwick-ver-0123", "tmp");
  auto list = f.store->List(key, doc);
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->empty());
  auto read = f.store->Read(key, doc, name);
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().Is(base::kNotExist));
}

}  // namespace
}  // namespace fernwick::versions
