// Page identity: resolving page ids, binding histories to paths and moving
// them to another path or key, also across a restart.
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/history/versions/keys.h"
#include "core/history/versions/store.h"
#include "core/history/versions/test_support.h"

namespace fernwick::versions {
namespace {

using std::chrono::seconds;
using testing::FolderNames;
using testing::ReadFileText;
using testing::StoreFixture;
using testing::WriteFileText;

const std::string kID = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kMinted = "11111111-2222-4333-8444-555555555555";

std::string PageWithID(const std::string& id, const std::string& body = "x") {
  return "<html documentid=\"" + id + "\"><p>" + body + "</p></html>";
}

struct IdentityFixture : StoreFixture {
  IdentityFixture() {
    store->SetIDGenerator([] { return base::Result<std::string>(kMinted); });
  }
};

TEST(Identity, ResolveIdentityCases) {
  IdentityFixture f;
  const std::string a = f.Doc("a.fernwick"), copy = f.Doc("copy.fernwick"), moved = f.Doc("moved.fernwick");
  WriteFileText(a, PageWithID(kID));
  // Its own id, claimed and kept; no folder yet.
  auto id = f.store->ResolveIdentity(a, kID);
  ASSERT_TRUE(id) << id.error().message();
  EXPECT_EQ(id->id, kID);
  EXPECT_FALSE(id->minted);
  EXPECT_TRUE(FolderNames(f.VersionsDir()).empty());
  // A path already bound answers its id, whatever the page now carries.
  EXPECT_EQ(f.store->ResolveIdentity(a, "22222222-2222-4222-8222-222222222222")->id, kID);
  // A copy (same id, first file still there) gets a new id.
  id = f.store->ResolveIdentity(copy, kID);
  EXPECT_EQ(id->id, kMinted);
  EXPECT_TRUE(id->minted);
  // No id, or a malformed one: minted.
  auto fresh = f.store->ResolveIdentity(f.Doc("new.fernwick"), "nope");
  EXPECT_TRUE(fresh->minted);
  // After the first file is gone, a page carrying the id at a new path takes
  // the history over, and meta.json shows the new path.
  ASSERT_TRUE(f.store->Backup("id:" + kID, a, PageWithID(kID)));
  ASSERT_EQ(unlink(a.c_str()), 0);
  id = f.store->ResolveIdentity(moved, kID);
  EXPECT_EQ(id->id, kID);
  EXPECT_FALSE(id->minted);
  EXPECT_EQ(f.store->BoundPath("id:" + kID).value_or(""), moved);
  const std::string folder = *f.store->ExistingFolder("id:" + kID, moved);
  EXPECT_NE(ReadFileText(folder + "/meta.json").find("\"absPath\": \"" + moved + "\""), std::string::npos);
}

TEST(Identity, AnIdIsClaimedOnceWhenTwoPagesRace) {
  IdentityFixture f;
  const std::string a = f.Doc("a.fernwick"), b = f.Doc("b.fernwick");
  WriteFileText(a, PageWithID(kID));
  WriteFileText(b, PageWithID(kID));
  // Between the lookup and the claim of a, nothing else can run: the store
  // mutex is held, so the hook sees the id still unclaimed.
  int calls = 0;
  f.store->SetAfterIdentityLookup([&] { ++calls; });
  EXPECT_FALSE(f.store->ResolveIdentity(a, kID)->minted);
  EXPECT_TRUE(f.store->ResolveIdentity(b, kID)->minted);
  EXPECT_EQ(calls, 2);
}

TEST(Identity, ProvisionalMark) {
  IdentityFixture f;
  const std::string doc = f.Doc("p.fernwick");
  const std::string key = "id:" + kID;
  ASSERT_TRUE(f.store->Keep(key, doc, "first open"));
  ASSERT_TRUE(f.store->SetProvisional(key, doc, true));
  const std::string meta = *f.store->ExistingFolder(key, doc) + "/meta.json";
  EXPECT_NE(ReadFileText(meta).find("\"provisional\": true"), std::string::npos);
  // Pinning keeps it; publishing clears it.
  ASSERT_TRUE(f.store->Pin(key, doc, f.store->List(key, doc)->front().name));
  EXPECT_NE(ReadFileText(meta).find("\"provisional\": true"), std::string::npos);
  f.Advance(seconds(1));
  ASSERT_TRUE(f.store->Backup(key, doc, "saved"));
  EXPECT_EQ(ReadFileText(meta).find("provisional"), std::string::npos);
}

TEST(Identity, RebindMovesThePath) {
  IdentityFixture f;
  const std::string key = "id:" + kID;
  const std::string old_doc = f.Doc("old.fernwick"), new_doc = f.Doc("new.fernwick");
  EXPECT_TRUE(f.store->Rebind(key, new_doc).error().Is(base::kNotExist));  // no versions folder
  ASSERT_TRUE(f.store->Backup(key, old_doc, "v1"));
  ASSERT_TRUE(f.store->Rebind(key, new_doc));
  EXPECT_EQ(f.store->BoundPath(key).value_or(""), new_doc);
  f.Reopen();
  EXPECT_EQ(f.store->BoundPath(key).value_or(""), new_doc);
  EXPECT_TRUE(f.store->Rebind("id:" + kMinted, new_doc).error().Is(kCodeNoHistory));
}

TEST(Identity, RebindToOntoAPathWithItsOwnHistorySurvivesARestart) {
  IdentityFixture f;
  // The document at `doc` is missing and is brought back from the newest
  // version of the history of `old_key`, written at `doc`. `doc` had a
  // history of its own (under `new_key`), which is displaced.
  const std::string old_doc = f.Doc("gone.html"), doc = f.Doc("back.html");
  const std::string old_key = Key(old_doc, ""), new_key = Key(doc, "");
  ASSERT_TRUE(f.store->Backup(old_key, old_doc, "old 1"));
  f.Advance(seconds(1));
  ASSERT_TRUE(f.store->Backup(old_key, old_doc, "old 2"));
  f.Advance(seconds(1));
  ASSERT_TRUE(f.store->Backup(new_key, doc, "displaced"));
  const std::string displaced_folder = *f.store->ExistingFolder(new_key, doc);
  f.Advance(seconds(1));

  ASSERT_TRUE(f.store->RebindTo(old_key, "old 2", doc));
  auto check = [&](const char* when) {
    auto list = f.store->List(new_key, doc);
    ASSERT_TRUE(list) << when;
    ASSERT_EQ(list->size(), 2u) << when;
    EXPECT_EQ(*f.store->Read(new_key, doc, (*list)[0].name), "old 2") << when;
    EXPECT_EQ(f.store->Count(doc, "")->count, 2) << when;
    EXPECT_EQ(f.store->Newest(doc)->bytes, "old 2") << when;
  };
  check("before the restart");
  // The displaced history stays on disk, but no longer claims the key.
  ASSERT_TRUE(testing::PathExists(displaced_folder + "/meta.json"));
  EXPECT_NE(ReadFileText(displaced_folder + "/meta.json").find("\"key\": \"\""), std::string::npos);
  EXPECT_EQ(FolderNames(f.VersionsDir()).size(), 2u);

  // Every start, whatever order the folders are read in, finds the same one.
  for (int i = 0; i < 3; ++i) {
    f.Reopen();
    check("after a restart");
  }
  auto old = f.store->List(old_key, old_doc);
  ASSERT_TRUE(old);
  EXPECT_TRUE(old->empty());
}

TEST(Identity, TwoFoldersClaimingOneKeyLoadDeterministically) {
  // Folders written by an older build may both carry a key: the most
  // recently updated one is taken on every start.
  StoreFixture f;
  const std::string doc = f.Doc("twice.html");
  const std::string key = Key(doc, "");
  ASSERT_TRUE(f.store->Backup(key, doc, "newer history"));
  const std::string winner = *f.store->ExistingFolder(key, doc);
  const std::string loser = f.VersionsDir() + "/zz-loser";
  ASSERT_EQ(mkdir(loser.c_str(), 0700), 0);
  WriteFileText(loser + "/meta.json", "{\"name\":\"twice.html\",\"absPath\":\"" + doc + "\",\"key\":\"" + key +
                                          "\",\"updatedAt\":\"2020-01-01T00:00:00Z\"}");
  WriteFileText(loser + "/2020-01-01-00-00-00-000+0000.html", "older history");
  for (int i = 0; i < 2; ++i) {
    f.Reopen();
    EXPECT_EQ(f.store->ExistingFolder(key, doc).value_or(""), winner);
  }
}

}  // namespace
}  // namespace fernwick::versions
