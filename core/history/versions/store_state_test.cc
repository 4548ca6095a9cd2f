// What the store keeps in memory of a history, and what a crash leaves
// behind: the newest version's hash, temporary files and folders without
// meta.json swept at the next load, reads after restarts.
#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>

#include "core/history/versions/keys.h"
#include "core/history/versions/store.h"
#include "core/history/versions/test_support.h"

namespace fernwick::versions {
namespace {

using std::chrono::seconds;
using testing::FolderNames;
using testing::PathExists;
using testing::SamplePage;
using testing::StoreFixture;
using testing::WriteFileText;

TEST(StoreState, NewestHashFollowsPublicationsAndRestarts) {
  StoreFixture f;
  const std::string doc = f.Doc("page.html"), key = Key(doc, "");
  EXPECT_EQ(*f.store->NewestHash(key, doc), "");  // no history yet
  ASSERT_TRUE(f.store->Backup(key, doc, SamplePage(1)));
  EXPECT_EQ(*f.store->NewestHash(key, doc), Hash(SamplePage(1)));
  f.Advance(seconds(1));
  // A caller's hash and previous bytes are taken as given.
  PublishHints hints{Hash(SamplePage(2)), SamplePage(1), Hash(SamplePage(1))};
  auto r = f.store->Backup(key, doc, SamplePage(2), hints);
  ASSERT_TRUE(r && r->stored);
  EXPECT_EQ(*f.store->NewestHash(key, doc), Hash(SamplePage(2)));
  // Bytes equal to the newest are not stored again, also after a restart
  // (the hash is then worked out from the encoded copy).
  f.Reopen();
  EXPECT_EQ(*f.store->NewestHash(key, doc), Hash(SamplePage(2)));
  r = f.store->Backup(key, doc, SamplePage(2));
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->stored);
  auto list = f.store->List(key, doc);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].size, static_cast<int64_t>(SamplePage(2).size()));
  ASSERT_TRUE((*list)[0].change.has_value());
  EXPECT_EQ(*f.store->Read(key, doc, (*list)[1].name), SamplePage(1));
}

TEST(StoreState, CrashLeftoversAreSweptAtTheNextLoad) {
  StoreFixture f;
  const std::string doc = f.Doc("page.html"), key = Key(doc, "");
  ASSERT_TRUE(f.store->Backup(key, doc, SamplePage(1)));
  const std::string dir = *f.store->ExistingFolder(key, doc);
  // A temporary file of a version being written, a folder made by a first
  // publication that never reached meta.json (empty, or with a temporary
  // file), and a folder of someone else's that is left alone.
  WriteFileText(dir + "/.fernwick-ver-0123456789abcdef01234567", "half");
  ASSERT_EQ(mkdir((f.VersionsDir() + "/orphan-1").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((f.VersionsDir() + "/orphan-2").c_str(), 0700), 0);
  WriteFileText(f.VersionsDir() + "/orphan-2/.fernwick-ver-00000000000000000000000a", "x");
  ASSERT_EQ(mkdir((f.VersionsDir() + "/other").c_str(), 0700), 0);
  WriteFileText(f.VersionsDir() + "/other/notes.txt", "mine");

  f.Reopen();
  auto list = f.store->List(key, doc);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 1u);
  for (const std::string& n : FolderNames(dir)) EXPECT_FALSE(n.starts_with(".fernwick-ver-")) << n;
  EXPECT_FALSE(PathExists(f.VersionsDir() + "/orphan-1"));
  EXPECT_FALSE(PathExists(f.VersionsDir() + "/orphan-2"));
  EXPECT_TRUE(PathExists(f.VersionsDir() + "/other/notes.txt"));
}

TEST(StoreState, ChangesMadeOutsidePublicationsAreSeen) {
  StoreFixture f;
  const std::string doc = f.Doc("page.html"), key = Key(doc, "");
  std::vector<std::string> names;
  for (int i = 1; i <= 3; ++i) {
    names.push_back(f.store->Backup(key, doc, SamplePage(i))->name);
    f.Advance(seconds(1));
  }
  // A pin and a kept copy's deletion change the history between publications.
  ASSERT_TRUE(f.store->Pin(key, doc, names[0]));
  auto list = f.store->List(key, doc);
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->back().pinned);
  const std::string folder = FolderNames(f.VersionsDir()).front();
  ASSERT_TRUE(f.store->DeleteKept(folder, names[0]));
  list = f.store->List(key, doc);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  auto r = f.store->Backup(key, doc, SamplePage(4));
  ASSERT_TRUE(r && r->stored);
  EXPECT_EQ(f.store->List(key, doc)->size(), 3u);
  for (int i = 2; i <= 4; ++i) EXPECT_EQ(*f.store->Read(key, doc, f.store->List(key, doc)->at(4 - i).name), SamplePage(i));
}


TEST(StoreState, TheStoreOwnRecordWritesKeepItsHistoriesInMemory) {
  StoreFixture f;
  const std::string doc = f.Doc("page.html"), key = Key(doc, "");
  const std::string other = f.Doc("other.html"), other_key = Key(other, "");
  std::vector<std::string> names;
  for (int i = 1; i <= 3; ++i) {
    names.push_back(f.store->Backup(key, doc, SamplePage(i))->name);
    ASSERT_TRUE(f.store->Backup(other_key, other, SamplePage(100 + i)));
    f.Advance(seconds(1));
  }
  ASSERT_TRUE(f.store->Pin(key, doc, names[0]));
  ASSERT_TRUE(f.store->List(key, doc));  // this history loaded again after the pin
  // Each of these rewrites meta.json of one history or prunes this one with
  // nothing to remove, and none may make the store read a history folder
  // again: not the next publication, nor the listings, counts and pages
  // after it.
  struct Step {
    const char* what;
    std::function<base::Status()> run;
  };
  const std::vector<Step> steps = {
      {"provisional mark set", [&] { return f.store->SetProvisional(key, doc, true); }},
      {"provisional mark cleared", [&] { return f.store->SetProvisional(key, doc, false); }},
      {"rebound to the same path", [&] { return f.store->Rebind(key, doc); }},
      {"unpinned", [&] { return f.store->Unpin(key, doc, names[0]); }},
      {"the other history marked", [&] { return f.store->SetProvisional(other_key, other, true); }},
      {"pruned with nothing to remove",
       [&] {
         f.Advance(std::chrono::hours(2));
         f.store->MaybePrune(key, doc);
         return base::Ok();
       }},
  };
  int round = 10;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_TRUE(step.run());
    const uint64_t reads = FolderReads();
    f.Advance(seconds(1));
    auto r = f.store->Backup(key, doc, SamplePage(++round));
    ASSERT_TRUE(r && r->stored);
    ASSERT_TRUE(r->meta_status);
    auto list = f.store->List(key, doc);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->front().name, r->name);
    EXPECT_EQ(f.store->Count(doc, "")->newest, r->name);
    EXPECT_EQ(f.store->Page(doc, "", "", 2)->front().name, r->name);
    EXPECT_EQ(FolderReads(), reads);
  }
  // What the records say is what the store answers, also after a restart.
  const size_t stored = f.store->List(key, doc)->size();
  EXPECT_FALSE(f.store->Provisional(key, doc));
  EXPECT_TRUE(f.store->Provisional(other_key, other));
  EXPECT_TRUE(f.store->Pinned(key, doc)->empty());
  f.Reopen();
  EXPECT_EQ(f.store->List(key, doc)->size(), stored);
  EXPECT_FALSE(f.store->List(key, doc)->back().pinned);
  EXPECT_TRUE(f.store->Provisional(other_key, other));
}

}  // namespace
}  // namespace fernwick::versions
