// Reading named versions, retention pruning and expiry of provisional histories.
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/history/versions/keys.h"
#include "core/history/versions/store.h"
#include "core/history/versions/test_support.h"

namespace fernwick::versions {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;
using testing::FolderNames;
using testing::PathExists;
using testing::ReadFileText;
using testing::SamplePage;
using testing::StoreFixture;
using testing::WriteFileText;

// 2025-03-01T00:00:00Z
const SysTime kT0 = SysTime(seconds(1740787200));

std::string NameAt(SysTime t) { return EntryName(ZonedTime{t, 0}, 0); }

struct PruneFixture : StoreFixture {
  std::string doc = Doc("prune.html");
  std::string key = Key(doc, "");
  std::string dir;
  PruneFixture() { dir = *store->Folder(key, doc); }
  // Plain versions written straight into the history folder.
  void Plant(SysTime t, const std::string& bytes = "v") { WriteFileText(dir + "/" + NameAt(t), bytes); }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    const std::vector<Entry> list = store->List(key, doc).value();
    for (const Entry& e : list) out.insert(out.begin(), e.name);
    return out;
  }
};

TEST(Prune, TwoHundredVersionsThroughTheTiers) {
  PruneFixture f;
  // One version every 30 minutes for 100 hours, UTC hours :00 and :30.
  std::vector<SysTime> times;
  for (int i = 0; i < 200; ++i) {
    times.push_back(kT0 + minutes(30) * i);
    f.Plant(times.back());
  }
  // Pin the :30 version of hour 5: the :00 version becomes that hour's survivor.
  ASSERT_TRUE(f.store->Pin(f.key, f.doc, NameAt(times[11])));
  f.clock.Set(times.back() + minutes(1));
  f.store->MaybePrune(f.key, f.doc);

  // Versions 104 and on are at most 48 hours old and all stay; of the older
  // ones only the newest of each UTC hour (the :30 one) stays.
  std::vector<std::string> want;
  for (int i = 0; i < 200; ++i) {
    const bool keep = i >= 104 || i % 2 == 1 || i == 10;
    if (keep) want.push_back(NameAt(times[i]));
  }
  EXPECT_EQ(f.Names(), want);
  EXPECT_EQ(want.size(), 149u);
}

TEST(Prune, TwentyNewestAlwaysStayAndOldMonthsKeepOne) {
  PruneFixture f;
  // 20 versions two years old, all in one month: nothing goes.
  for (int i = 0; i < 20; ++i) f.Plant(kT0 + minutes(i));
  f.clock.Set(kT0 + hours(24 * 730));
  f.store->MaybePrune(f.key, f.doc);
  EXPECT_EQ(f.Names().size(), 20u);
  // Add 25 newer versions a day apart, still more than a year old: of the 20
  // old ones only the newest of their month stays.
  f.Reopen();
  for (int i = 0; i < 25; ++i) f.Plant(kT0 + hours(24 * (40 + i)));
  f.store->MaybePrune(f.key, f.doc);
  const std::vector<std::string> names = f.Names();
  EXPECT_EQ(names.front(), NameAt(kT0 + minutes(19)));
  EXPECT_FALSE(std::count(names.begin(), names.end(), NameAt(kT0 + minutes(18))));
}

TEST(Prune, MaybePruneRunsOnceAnHourAndAgainAfterARestart) {
  PruneFixture f;
  for (int i = 0; i < 21; ++i) f.Plant(kT0 + hours(24 * 20) + minutes(i));  // one UTC hour, 20 days old
  f.clock.Set(kT0 + hours(24 * 40));
  f.store->MaybePrune(f.key, f.doc);
  EXPECT_EQ(f.Names().size(), 20u);
  f.Plant(kT0 + hours(24 * 20) + seconds(30));  // another removable one
  f.Advance(minutes(59));
  f.store->MaybePrune(f.key, f.doc);
  // (Counted on disk: the running store does not see files put there behind its back.)
  EXPECT_EQ(FolderNames(f.dir).size(), 22u);  // 21 versions and meta.json
  f.Reopen();
  f.store->MaybePrune(f.key, f.doc);
  EXPECT_EQ(f.Names().size(), 20u);
}

TEST(Prune, APruneThatRemovesNothingStillSeesFilesPutThereBehindTheStoresBack) {
  PruneFixture f;
  for (int i = 0; i < 3; ++i) f.Plant(kT0 + minutes(i));
  f.clock.Set(kT0 + hours(1));
  ASSERT_EQ(f.Names().size(), 3u);  // the history is in memory now
  f.Plant(kT0 + minutes(10));
  f.store->MaybePrune(f.key, f.doc);  // nothing to remove of four young versions
  EXPECT_EQ(f.Names().size(), 4u);
  // With nothing new on disk a later prune keeps what the store knows.
  f.Advance(hours(2));
  f.store->MaybePrune(f.key, f.doc);
  const std::vector<std::string> names = f.Names();
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names.back(), NameAt(kT0 + minutes(10)));
}

TEST(Prune, ChangesAreRecomputedAcrossRemovedVersions) {
  StoreFixture f;
  const std::string doc = f.Doc("edits.html");
  const std::string key = Key(doc, "");
  f.offset = 0;
  f.clock.Set(kT0);
  std::vector<std::string> v;
  for (int i = 0; i < 25; ++i) {
    v.push_back(f.store->Backup(key, doc, SamplePage(i))->name);
    f.Advance(minutes(30));
  }
  f.Advance(hours(72));
  f.store->MaybePrune(key, doc);
  // Removed: 0, 2 and 4 (the earlier half of their UTC hours, outside the 20 newest).
  std::vector<std::string> want = {v[1], v[3]};
  want.insert(want.end(), v.begin() + 5, v.end());
  std::vector<std::string> got;
  const std::vector<Entry> list = f.store->List(key, doc).value();
  for (const Entry& e : list) got.insert(got.begin(), e.name);
  EXPECT_EQ(got, want);
  const std::string meta = ReadFileText(*f.store->ExistingFolder(key, doc) + "/meta.json");
  EXPECT_NE(meta.find("\"" + v[1] + "\": {\n      \"first\": true\n    }"), std::string::npos) << meta;
  EXPECT_EQ(meta.find(v[0]), std::string::npos);
  EXPECT_EQ(meta.find(v[2]), std::string::npos);
  for (size_t i = 0; i < list.size(); ++i) {
    const Entry& e = list[i];
    ASSERT_TRUE(e.change) << e.name;
    auto bytes = f.store->Read(key, doc, e.name);
    ASSERT_TRUE(bytes) << e.name << " " << bytes.error().message();
  }
  EXPECT_TRUE(list.back().change->first);
  EXPECT_TRUE(list[list.size() - 2].change->text);  // v[3] described against v[1]
  EXPECT_EQ(*f.store->Read(key, doc, v[3]), SamplePage(3));
}

TEST(Prune, ProvisionalHistoriesExpireAfterSevenDays) {
  PruneFixture f;  // "prune.html": provisional, no pins
  ASSERT_TRUE(f.store->Keep(f.key, f.doc, "first open"));
  ASSERT_TRUE(f.store->SetProvisional(f.key, f.doc, true));
  const std::string pinned_doc = f.Doc("pinned.html");
  const std::string pinned_key = Key(pinned_doc, "");
  const std::string name = f.store->Keep(pinned_key, pinned_doc, "kept")->name;
  ASSERT_TRUE(f.store->Pin(pinned_key, pinned_doc, name));
  ASSERT_TRUE(f.store->SetProvisional(pinned_key, pinned_doc, true));
  const std::string saved_doc = f.Doc("saved.html");
  ASSERT_TRUE(f.store->Keep(Key(saved_doc, ""), saved_doc, "saved"));
  ASSERT_TRUE(f.store->SetProvisional(Key(saved_doc, ""), saved_doc, true));
  f.Advance(seconds(1));
  ASSERT_TRUE(f.store->Backup(Key(saved_doc, ""), saved_doc, "saved again"));  // clears the mark

  // Exactly 7 days later (updatedAt has whole seconds) nothing expires.
  f.clock.Set(testing::TestStart() - std::chrono::milliseconds(345) + hours(24 * 7));
  f.store->PruneAll();
  EXPECT_EQ(FolderNames(f.VersionsDir()).size(), 3u);
  f.Advance(seconds(1));
  f.store->PruneAll();
  EXPECT_FALSE(PathExists(f.dir));
  EXPECT_FALSE(f.store->BoundPath(f.key));
  EXPECT_EQ(FolderNames(f.VersionsDir()).size(), 2u);
  EXPECT_TRUE(f.store->HasHistory(pinned_key, pinned_doc));
  // MaybePrune never removes a whole history.
  ASSERT_TRUE(f.store->Keep(f.key, f.doc, "again"));
  ASSERT_TRUE(f.store->SetProvisional(f.key, f.doc, true));
  f.Advance(hours(24 * 8));
  f.store->MaybePrune(f.key, f.doc);
  EXPECT_TRUE(f.store->HasHistory(f.key, f.doc));
}

TEST(Prune, SetProvisionalNeedsAHistory) {
  StoreFixture f;
  const std::string doc = f.Doc("none.html");
  auto r = f.store->SetProvisional(Key(doc, ""), doc, true);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(kCodeNoHistory) || r.error().Is(base::kNotExist));
  EXPECT_TRUE(FolderNames(f.VersionsDir()).empty());
}

TEST(Read, Refusals) {
  PruneFixture f;
  const std::string v1 = f.store->Backup(f.key, f.doc, SamplePage(1))->name;
  f.Advance(seconds(1));
  ASSERT_TRUE(f.store->Backup(f.key, f.doc, SamplePage(2)));
  auto r = f.store->Read(f.key, f.doc, "garbage");
  EXPECT_EQ(r.error().message(), "invalid version name");
  r = f.store->Read(f.key, f.doc, "2020-01-01-00-00-00-000+0000.html");
  EXPECT_TRUE(r.error().Is(base::kNotExist));
  r = f.store->Read(Key(f.Doc("other.html"), ""), f.Doc("other.html"), v1);
  EXPECT_EQ(r.error().message(), "no version history for this file");
  // A keyframe replaced by a symbolic link is not read through.
  const std::string keyframe = f.dir + "/" + StampOf(v1) + ".key.html.zst";
  const std::string elsewhere = f.tmp.Sub("elsewhere.zst");
  ASSERT_EQ(rename(keyframe.c_str(), elsewhere.c_str()), 0);
  ASSERT_EQ(symlink(elsewhere.c_str(), keyframe.c_str()), 0);
  f.Reopen();  // a fresh store: nothing cached
  r = f.store->Read(f.key, f.doc, v1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "version is not a regular file");
}

}  // namespace
}  // namespace fernwick::versions
