// Listing, counting and paging versions, and pins.
#include <gtest/gtest.h>

#include "core/history/versions/keys.h"
#include "core/history/versions/store.h"
#include "core/history/versions/test_support.h"

namespace fernwick::versions {
namespace {

using std::chrono::seconds;
using testing::ReadFileText;
using testing::SamplePage;
using testing::StoreFixture;

std::vector<std::string> NamesOf(const base::Result<std::vector<Entry>>& r) {
  EXPECT_TRUE(r) << r.error().message();
  std::vector<std::string> out;
  if (r) {
    for (const Entry& e : *r) out.push_back(e.name);
  }
  return out;
}

// A history of five versions v[0] (oldest) .. v[4] (newest), a second apart.
struct ListingFixture : StoreFixture {
  std::string doc = Doc("list.html");
  std::string key = Key(doc, "");
  std::vector<std::string> v;
  ListingFixture() {
    for (int i = 0; i < 5; ++i) {
      v.push_back(store->Backup(key, doc, SamplePage(i))->name);
      Advance(seconds(1));
    }
  }
};

TEST(Listing, NeverSavedDocuments) {
  StoreFixture f;
  const std::string doc = f.Doc("never.html");
  const std::string key = Key(doc, "");
  EXPECT_TRUE(f.store->List(key, doc)->empty());
  EXPECT_TRUE(f.store->Pinned(key, doc)->empty());
  EXPECT_EQ(f.store->Count(doc, "")->count, 0);
  EXPECT_TRUE(f.store->Page(doc, "", "", -1)->empty());
  auto newest = f.store->Newest(doc);
  ASSERT_FALSE(newest);
  EXPECT_TRUE(newest.error().Is(base::kNotExist));  // no versions folder at all
  ASSERT_TRUE(f.store->Backup(Key(f.Doc("other.html"), ""), f.Doc("other.html"), "x"));
  newest = f.store->Newest(doc);
  ASSERT_FALSE(newest);
  EXPECT_EQ(newest.error().message(), "no version history for this file");
  auto page = f.store->Page(doc, "", "not a version", 10);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().message(), "invalid version name");
}

TEST(Listing, ListRecentAndSizes) {
  ListingFixture f;
  const std::vector<std::string> newest_first(f.v.rbegin(), f.v.rend());
  EXPECT_EQ(NamesOf(f.store->List(f.key, f.doc)), newest_first);
  EXPECT_EQ(NamesOf(f.store->Recent(f.key, f.doc, -1)), newest_first);
  EXPECT_TRUE(NamesOf(f.store->Recent(f.key, f.doc, 0)).empty());
  EXPECT_EQ(NamesOf(f.store->Recent(f.key, f.doc, 2)), (std::vector<std::string>{f.v[4], f.v[3]}));
  const std::vector<Entry> list = f.store->List(f.key, f.doc).value();
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].size, static_cast<int64_t>(SamplePage(4 - static_cast<int>(i)).size())) << list[i].name;
    ASSERT_TRUE(list[i].change);
  }
  EXPECT_TRUE(list.back().change->first);
  EXPECT_TRUE(list.front().change->text);
}

TEST(Listing, PagesAndCursors) {
  ListingFixture f;
  EXPECT_EQ(NamesOf(f.store->Page(f.doc, "", "", 2)), (std::vector<std::string>{f.v[4], f.v[3]}));
  EXPECT_EQ(NamesOf(f.store->Page(f.doc, "", f.v[3], 2)), (std::vector<std::string>{f.v[2], f.v[1]}));
  EXPECT_EQ(NamesOf(f.store->Page(f.doc, "", f.v[1], 2)), (std::vector<std::string>{f.v[0]}));
  EXPECT_TRUE(NamesOf(f.store->Page(f.doc, "", f.v[0], 2)).empty());
  EXPECT_TRUE(NamesOf(f.store->Page(f.doc, "", "", 0)).empty());
  // A cursor naming a version that no longer exists still pages by its time.
  const std::string gone = "2025-03-04-10-11-14-845+0100.html";  // between v[2] and v[3]
  EXPECT_EQ(NamesOf(f.store->Page(f.doc, "", gone, -1)), (std::vector<std::string>{f.v[2], f.v[1], f.v[0]}));
  const std::vector<Entry> page = f.store->Page(f.doc, "", "", 1).value();
  EXPECT_EQ(page[0].size, static_cast<int64_t>(SamplePage(4).size()));
}

// Walking a long history page by page gives the whole listing once, in
// order, with the pins and sizes the listing has; versions saved in the same
// second follow their order too.
TEST(Listing, WalkingEveryPageGivesTheListing) {
  StoreFixture f;
  const std::string doc = f.Doc("walk.html");
  const std::string key = Key(doc, "");
  for (int i = 0; i < 61; ++i) {
    ASSERT_TRUE(f.store->Backup(key, doc, SamplePage(i)).has_value());
    if (i % 3 == 0) f.Advance(seconds(1));
  }
  const std::vector<Entry> all = f.store->List(key, doc).value();
  ASSERT_EQ(all.size(), 61u);
  ASSERT_TRUE(f.store->Pin(key, doc, all[5].name).has_value());
  ASSERT_TRUE(f.store->Pin(key, doc, all[40].name).has_value());
  const std::vector<Entry> listed = f.store->List(key, doc).value();
  // Pages of a store that has not loaded the history yet (after a restart)
  // read the sizes held only in encoded copies as they come to them.
  struct Walk {
    int64_t limit;
    bool restarted;
  };
  for (auto [limit, restarted] : {Walk{1, false}, Walk{7, false}, Walk{20, false}, Walk{61, false},
                                  Walk{100, false}, Walk{1, true}, Walk{7, true}, Walk{100, true}}) {
    SCOPED_TRACE(restarted ? "after a restart" : "loaded");
    if (restarted) f.Reopen();
    std::vector<Entry> walked;
    std::string cursor;
    for (int pages = 0; pages < 100; ++pages) {
      std::vector<Entry> page = f.store->Page(doc, "", cursor, limit).value();
      if (page.empty()) break;
      ASSERT_LE(static_cast<int64_t>(page.size()), limit);
      cursor = page.back().name;
      walked.insert(walked.end(), page.begin(), page.end());
    }
    ASSERT_EQ(walked.size(), listed.size()) << limit;
    for (size_t i = 0; i < listed.size(); ++i) {
      EXPECT_EQ(walked[i].name, listed[i].name) << limit << " " << i;
      EXPECT_EQ(walked[i].pinned, listed[i].pinned) << walked[i].name;
      EXPECT_EQ(walked[i].size, listed[i].size) << walked[i].name;
      EXPECT_EQ(walked[i].change.has_value(), listed[i].change.has_value()) << walked[i].name;
    }
  }
  auto counted = f.store->Count(doc, "");
  ASSERT_TRUE(counted.has_value());
  EXPECT_EQ(counted->count, 61);
  EXPECT_EQ(counted->newest, listed.front().name);
}

TEST(Listing, CountAndPageFollowTheHistoryBoundToThePath) {
  StoreFixture f;
  // The page had no id when saved; it gained one (and a new key) since.
  const std::string doc = f.Doc("Gained.fernwick");
  ASSERT_TRUE(f.store->Backup(Key(doc, ""), doc, "<html><p>1</p></html>"));
  f.Advance(seconds(1));
  ASSERT_TRUE(f.store->Backup(Key(doc, ""), doc, "<html><p>2</p></html>"));
  const std::string with_id = "<html documentid=\"0f8fad5b-d9cb-469f-a165-70867728950e\"><p>2</p></html>";
  ASSERT_TRUE(Key(doc, with_id).starts_with("id:"));
  std::string upper = doc;
  upper.replace(upper.size() - 15, 6, "GAINED");
  auto count = f.store->Count(upper, with_id);
  ASSERT_TRUE(count);
  EXPECT_EQ(count->count, 2);
  EXPECT_EQ(count->newest, "2025-03-04-10-11-13-345+0100.html");
  EXPECT_EQ(f.store->Page(upper, with_id, "", -1)->size(), 2u);
  auto newest = f.store->Newest(doc);
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->bytes, "<html><p>2</p></html>");
  EXPECT_EQ(newest->key, Key(doc, ""));
}

TEST(Pins, PinUnpinAndPinned) {
  ListingFixture f;
  const std::string dir = *f.store->ExistingFolder(f.key, f.doc);
  // v[1] is held only in encoded form; pinning gives it a plain copy again.
  EXPECT_FALSE(testing::PathExists(dir + "/" + f.v[1]));
  ASSERT_TRUE(f.store->Pin(f.key, f.doc, f.v[1]));
  ASSERT_TRUE(f.store->Pin(f.key, f.doc, f.v[3]));
  ASSERT_TRUE(f.store->Pin(f.key, f.doc, f.v[1]));
  EXPECT_EQ(ReadFileText(dir + "/" + f.v[1]), SamplePage(1));
  EXPECT_EQ(*f.store->Pinned(f.key, f.doc), (std::vector<std::string>{f.v[1], f.v[3]}));
  const std::vector<Entry> list = f.store->List(f.key, f.doc).value();
  for (const Entry& e : list) EXPECT_EQ(e.pinned, e.name == f.v[1] || e.name == f.v[3]) << e.name;
  EXPECT_EQ(f.store->Count(f.doc, "")->count, 5);

  // Pinning and unpinning keep "updatedAt" and the provisional mark.
  ASSERT_TRUE(f.store->SetProvisional(f.key, f.doc, true));
  const std::string before = ReadFileText(dir + "/meta.json");
  f.Advance(seconds(30));
  ASSERT_TRUE(f.store->Unpin(f.key, f.doc, f.v[3]));
  std::string after = ReadFileText(dir + "/meta.json");
  EXPECT_NE(after.find("\"provisional\": true"), std::string::npos);
  EXPECT_EQ(after.substr(0, after.find("\"pinned\"")), before.substr(0, before.find("\"pinned\"")));
  // Unpinning a version that is not pinned changes nothing.
  ASSERT_TRUE(f.store->Unpin(f.key, f.doc, f.v[2]));
  EXPECT_EQ(ReadFileText(dir + "/meta.json"), after);
  EXPECT_EQ(*f.store->Pinned(f.key, f.doc), (std::vector<std::string>{f.v[1]}));

  struct Bad {
    std::string name;
    std::string message;
  } bads[] = {
      {"nonsense", "invalid version name"},
      {"2025-03-04-10-11-12-999+0100.html",
       "no version named \"2025-03-04-10-11-12-999+0100.html\" in this history: file does not exist"},
  };
  for (const Bad& b : bads) {
    auto r = f.store->Pin(f.key, f.doc, b.name);
    ASSERT_FALSE(r) << b.name;
    EXPECT_EQ(r.error().message(), b.message);
  }
  EXPECT_TRUE(f.store->Pin(f.key, f.doc, bads[1].name).error().Is(base::kNotExist));
  EXPECT_TRUE(f.store->Unpin(f.key, f.doc, bads[1].name).error().Is(base::kNotExist));
  auto none = f.store->Pin(Key(f.Doc("x.html"), ""), f.Doc("x.html"), f.v[0]);
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().Is(kCodeNoHistory));
}

}  // namespace
}  // namespace fernwick::versions
