// Kept copies: listing them across histories, their paths, and deleting them.
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/history/versions/keys.h"
#include "core/history/versions/store.h"
#include "core/history/versions/test_support.h"

namespace fernwick::versions {
namespace {

using std::chrono::seconds;
using testing::PathExists;
using testing::ReadFileText;
using testing::SamplePage;
using testing::StoreFixture;

// A history of four versions with v[1] and v[3] (the newest) pinned.
struct KeptFixture : StoreFixture {
  std::string doc = Doc("kept.html");
  std::string key = Key(doc, "");
  std::vector<std::string> v;
  std::string folder;
  KeptFixture() {
    for (int i = 0; i < 4; ++i) {
      v.push_back(store->Backup(key, doc, SamplePage(i))->name);
      Advance(seconds(1));
    }
    EXPECT_TRUE(store->Pin(key, doc, v[1]));
    EXPECT_TRUE(store->Pin(key, doc, v[3]));
    folder = testing::FolderNames(VersionsDir())[0];
  }
  std::string Dir() const { return VersionsDir() + "/" + folder; }
};

TEST(Kept, ListAcrossHistories) {
  StoreFixture empty;
  EXPECT_TRUE(empty.store->ListKept()->empty());

  KeptFixture f;
  // A history without pins is not listed.
  ASSERT_TRUE(f.store->Backup(Key(f.Doc("plain.html"), ""), f.Doc("plain.html"), "x"));
  // Another history with a pin, whose document name sorts first.
  const std::string other = f.Doc("a-first.html");
  const std::string name = f.store->Keep(Key(other, ""), other, "kept bytes")->name;
  ASSERT_TRUE(f.store->Pin(Key(other, ""), other, name));
  auto kept = f.store->ListKept();
  ASSERT_TRUE(kept) << kept.error().message();
  ASSERT_EQ(kept->size(), 2u);
  EXPECT_EQ((*kept)[0].name, "a-first.html");
  EXPECT_EQ((*kept)[0].abs_path, other);
  EXPECT_EQ((*kept)[1].name, "kept.html");
  EXPECT_EQ((*kept)[1].folder, f.folder);
  ASSERT_EQ((*kept)[1].entries.size(), 2u);
  EXPECT_EQ((*kept)[1].entries[0].name, f.v[3]);
  EXPECT_EQ((*kept)[1].entries[1].name, f.v[1]);
  EXPECT_TRUE((*kept)[1].entries[1].pinned);
  EXPECT_EQ((*kept)[1].entries[1].size, static_cast<int64_t>(SamplePage(1).size()));
}

TEST(Kept, DeletingTheNewestLeavesTheNextWithAPlainCopy) {
  KeptFixture f;
  ASSERT_FALSE(PathExists(f.Dir() + "/" + f.v[2]));
  ASSERT_TRUE(f.store->DeleteKept(f.folder, f.v[3]));
  EXPECT_FALSE(PathExists(f.Dir() + "/" + f.v[3]));
  EXPECT_EQ(ReadFileText(f.Dir() + "/" + f.v[2]), SamplePage(2));
  EXPECT_EQ(*f.store->Pinned(f.key, f.doc), std::vector<std::string>{f.v[1]});
  EXPECT_EQ(f.store->List(f.key, f.doc)->size(), 3u);
  // Every remaining version still reads (the keyframe stayed referenced).
  for (int i = 0; i < 3; ++i) EXPECT_EQ(*f.store->Read(f.key, f.doc, f.v[i]), SamplePage(i));
}

TEST(Kept, DeleteKeptNamesAndRefusals) {
  KeptFixture f;
  auto n = f.store->DeleteKeptNames(f.folder, {f.v[1], f.v[2]});
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(*n, 1);
  EXPECT_TRUE(f.store->Read(f.key, f.doc, f.v[2]));
  EXPECT_FALSE(f.store->Read(f.key, f.doc, f.v[1]));

  struct Case {
    std::string folder;
    std::string name;
    std::string_view code;
  } cases[] = {
      {f.folder, f.v[2], kCodeNotKept},      // an ordinary version
      {f.folder, "garbage", kCodeNotKept},   // not a version name
      {"no-such-folder", f.v[3], kCodeNoHistory},
      {f.folder + "/..", f.v[3], kCodeNoHistory},
      {"../versions/" + f.folder, f.v[3], kCodeNoHistory},
  };
  for (const Case& c : cases) {
    auto r = f.store->DeleteKept(c.folder, c.name);
    ASSERT_FALSE(r) << c.folder << " " << c.name;
    EXPECT_TRUE(r.error().Is(c.code)) << r.error().message();
  }
  EXPECT_TRUE(f.store->DeleteKeptNames(f.folder, {}).error().Is(kCodeNotKept));
  EXPECT_TRUE(f.store->DeleteKeptNames(f.folder, {f.v[3], "bad"}).error().Is(kCodeNotKept));
  EXPECT_EQ(*f.store->Pinned(f.key, f.doc), std::vector<std::string>{f.v[3]});  // nothing changed
}

TEST(Kept, PinsOfVanishedVersions) {
  KeptFixture f;
  // v[1]'s files removed by hand: no longer listed, dropped at the next deletion.
  const std::vector<Entry> list = f.store->List(f.key, f.doc).value();
  for (const Entry& e : list) {
    if (e.name != f.v[1]) continue;
    ASSERT_EQ(unlink((f.Dir() + "/" + e.name).c_str()), 0);
    ASSERT_EQ(unlink((f.Dir() + "/" + e.delta).c_str()), 0);
  }
  auto kept = f.store->ListKept();
  ASSERT_EQ((*kept)[0].entries.size(), 1u);
  EXPECT_TRUE(f.store->DeleteKept(f.folder, f.v[1]).error().Is(kCodeNotKept));
  ASSERT_TRUE(f.store->DeleteKept(f.folder, f.v[3]));
  EXPECT_TRUE(f.store->Pinned(f.key, f.doc)->empty());
}

TEST(Kept, KeptPathWritesAMissingPlainCopyBack) {
  KeptFixture f;
  const std::string plain = f.Dir() + "/" + f.v[1];
  ASSERT_EQ(unlink(plain.c_str()), 0);
  auto path = f.store->KeptPath(f.folder, f.v[1]);
  ASSERT_TRUE(path) << path.error().message();
  EXPECT_EQ(*path, plain);
  EXPECT_EQ(ReadFileText(plain), SamplePage(1));
  for (const auto& [folder, name] : std::vector<std::pair<std::string, std::string>>{
           {f.folder, f.v[2]}, {"../" + f.folder, f.v[1]}, {"missing", f.v[1]}, {f.folder, "nonsense"}}) {
    auto r = f.store->KeptPath(folder, name);
    ASSERT_FALSE(r) << folder << " " << name;
    EXPECT_EQ(r.error().message(), "version is not a kept copy");
  }
}

}  // namespace
}  // namespace fernwick::versions
