#include "core/served/answers/version_history.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lib/base/file_util.h"

namespace fernwick::servedfront {
namespace {

TEST(VersionHistory, IsoTimestamps) {
  struct Case {
    int64_t ms;
    std::string text;
  } cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1741096929123, "2025-03-04T14:02:09.123Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
      {951782400000, "2000-02-29T00:00:00.000Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(IsoTimestamp(c.ms), c.text) << c.ms;
}

TEST(VersionHistory, OnlyRegularPageVersionsAreListed) {
  base::ScopedTempDir tmp;
  const std::string folder = tmp.Sub("v");
  ASSERT_TRUE(base::MkdirAll(folder));
  const std::string name = "2025-03-04-15-02-09-123+0100.html";
  ASSERT_TRUE(base::WriteFile(folder + "/" + name, "kept", 0644));
  ASSERT_TRUE(base::WriteFile(folder + "/" + name + ".pinned", "", 0644));
  ASSERT_EQ(::mkfifo((folder + "/2025-03-04-15-02-09-124+0100.html").c_str(), 0644), 0);
  ASSERT_TRUE(base::Symlink(folder + "/" + name, folder + "/2025-03-04-15-02-09-125+0100.html"));
  ASSERT_TRUE(base::WriteFile(folder + "/2025-03-04-15-02-09-126+0100.bin", "binary", 0644));

  auto saved = ListVersionEntries(folder, false);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].Name, name);
  EXPECT_EQ(saved[0].Size, 4);
  EXPECT_TRUE(saved[0].Pinned);
  EXPECT_FALSE(saved[0].Recovered);

  // The same folder read as recovered copies: prefixed, never pinned.
  auto recovered = ListVersionEntries(folder, true);
  ASSERT_EQ(recovered.size(), 1u);
  EXPECT_EQ(recovered[0].Name, "recovered-" + name);
  EXPECT_FALSE(recovered[0].Pinned);
  EXPECT_TRUE(recovered[0].Recovered);

  EXPECT_TRUE(ListVersionEntries(tmp.Sub("missing"), false).empty());
}

TEST(VersionHistory, ACursorOfARecoveredNamePlacesByItsTime) {
  base::ScopedTempDir tmp;
  const std::string site = tmp.Sub("site");
  ASSERT_TRUE(base::MkdirAll(site + "/.corvanta/versions/a"));
  for (const char* n : {"2025-03-04-15-02-08-000+0100.html", "2025-03-04-15-02-10-000+0100.html"})
    ASSERT_TRUE(base::WriteFile(site + "/.corvanta/versions/a/" + n, "v", 0644));
  auto rows = HistoryRows(site, "a.html", true, "recovered-2025-03-04-15-02-09-000+0100.html", -1);
  ASSERT_TRUE(rows) << rows.error().message();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->at(0).ID, "2025-03-04-15-02-08-000+0100.html");
  EXPECT_EQ(rows->at(0).Kind, "saved");
  EXPECT_TRUE(rows->at(0).Restorable);
}

// Walking a document's history page by page gives its whole listing, kept
// or not: after the folders settled (the listing is then kept), and after a
// version is added or removed (which the kept listing must not hide).
TEST(VersionHistory, WalkingEveryPageGivesTheListing) {
  base::ScopedTempDir tmp;
  const std::string site = tmp.Sub("site");
  const std::string vdir = site + "/.corvanta/versions/a", rdir = site + "/.corvanta/recovered/a";
  ASSERT_TRUE(base::MkdirAll(vdir));
  ASSERT_TRUE(base::MkdirAll(rdir));
  auto name = [](int i) { return fmt::format("2025-03-04-15-{:02}-{:02}-000+0100.html", i / 60, i % 60); };
  for (int i = 0; i < 45; ++i) ASSERT_TRUE(base::WriteFile(vdir + "/" + name(i), std::string(i + 1, 'v'), 0644));
  for (int i = 3; i < 45; i += 9) ASSERT_TRUE(base::WriteFile(rdir + "/" + name(i), "r", 0644));
  ASSERT_TRUE(base::WriteFile(vdir + "/" + name(10) + ".pinned", "", 0644));
  auto settle = [&] {
    const struct timespec old[2] = {{1700000000, 0}, {1700000000, 0}};
    for (const std::string& d : {vdir, rdir}) ASSERT_EQ(::utimensat(AT_FDCWD, d.c_str(), old, 0), 0);
  };
  auto check = [&](size_t want) {
    auto all = HistoryRows(site, "a.html", true, "", -1);
    ASSERT_TRUE(all) << all.error().message();
    ASSERT_EQ(all->size(), want);
    for (int64_t limit : {1, 7, 20, 100}) {
      SCOPED_TRACE(limit);
      std::vector<VersionRow> walked;
      std::string cursor;
      for (int pages = 0; pages < 200; ++pages) {
        auto page = HistoryRows(site, "a.html", false, cursor, limit);
        ASSERT_TRUE(page) << page.error().message();
        if (page->empty()) break;
        ASSERT_LE(static_cast<int64_t>(page->size()), limit);
        cursor = page->back().ID;
        walked.insert(walked.end(), page->begin(), page->end());
      }
      ASSERT_EQ(walked.size(), all->size());
      for (size_t i = 0; i < walked.size(); ++i) {
        EXPECT_EQ(walked[i].ID, (*all)[i].ID) << i;
        EXPECT_EQ(walked[i].Kind, (*all)[i].Kind) << walked[i].ID;
        EXPECT_EQ(walked[i].Size, (*all)[i].Size) << walked[i].ID;
        EXPECT_EQ(walked[i].Pinned, (*all)[i].Pinned) << walked[i].ID;
        EXPECT_EQ(walked[i].CreatedAtMs, (*all)[i].CreatedAtMs) << walked[i].ID;
        EXPECT_FALSE(walked[i].Restorable);
      }
    }
  };
  {
    SCOPED_TRACE("just written");
    check(50);
  }
  settle();
  {
    SCOPED_TRACE("settled");
    check(50);
    check(50);
  }
  ASSERT_TRUE(base::WriteFile(vdir + "/" + name(50), "newest", 0644));
  {
    SCOPED_TRACE("a version added");
    check(51);
    EXPECT_EQ(HistoryRows(site, "a.html", true, "", 1)->at(0).ID, name(50));
  }
  settle();
  ASSERT_EQ(::unlink((vdir + "/" + name(20)).c_str()), 0);
  settle();
  {
    SCOPED_TRACE("a version removed, the folder's times set back");
    check(50);
    auto all = HistoryRows(site, "a.html", true, "", -1);
    ASSERT_TRUE(all);
    for (const VersionRow& r : *all) EXPECT_NE(r.ID, name(20));
  }
}

// The listing route's entries come from the kept listing: equal to a fresh
// reading of both folders in every field and in order (equal times across
// the two folders and collision suffixes included), the same kept listing
// while the folders stand, and a new one once either changes.
TEST(VersionHistory, TheKeptListingIsTheFreshOne) {
  base::ScopedTempDir tmp;
  const std::string site = tmp.Sub("site");
  const std::string vdir = site + "/.corvanta/versions/a", rdir = site + "/.corvanta/recovered/a";
  ASSERT_TRUE(base::MkdirAll(vdir));
  ASSERT_TRUE(base::MkdirAll(rdir));
  for (const char* n : {"2025-03-04-15-02-08-000+0100.html", "2025-03-04-15-02-09-000+0100.html",
                        "2025-03-04-15-02-09-000+0100-001.html", "2025-03-04-15-02-09-000+0100-002.html",
                        "2025-03-04-14-02-09-000Z.html", "2025-03-04-15-02-10-000.html"})
    ASSERT_TRUE(base::WriteFile(vdir + "/" + n, n, 0644));
  ASSERT_TRUE(base::WriteFile(vdir + "/2025-03-04-15-02-08-000+0100.html.pinned", "", 0644));
  for (const char* n : {"2025-03-04-15-02-09-000+0100.html", "2025-03-04-15-02-09-000+0100-001.html"})
    ASSERT_TRUE(base::WriteFile(rdir + "/" + n, "r", 0644));
  auto settle = [&] {
    const struct timespec old[2] = {{1700000000, 0}, {1700000000, 0}};
    for (const std::string& d : {vdir, rdir}) ASSERT_EQ(::utimensat(AT_FDCWD, d.c_str(), old, 0), 0);
  };
  auto same = [&](const std::vector<VersionHistoryEntry>& kept) {
    const std::vector<VersionHistoryEntry> fresh = DocumentHistory(site, "a.html");
    ASSERT_EQ(kept.size(), fresh.size());
    for (size_t i = 0; i < kept.size(); ++i) {
      SCOPED_TRACE(fresh[i].Name);
      EXPECT_EQ(kept[i].Name, fresh[i].Name);
      EXPECT_EQ(kept[i].Time, fresh[i].Time);
      EXPECT_EQ(kept[i].Order, fresh[i].Order);
      EXPECT_EQ(kept[i].Seq, fresh[i].Seq);
      EXPECT_EQ(kept[i].Size, fresh[i].Size);
      EXPECT_EQ(kept[i].Recovered, fresh[i].Recovered);
      EXPECT_EQ(kept[i].Pinned, fresh[i].Pinned);
    }
  };
  settle();
  const auto first = KeptDocumentHistory(site, "a.html");
  ASSERT_EQ(first->size(), 8u);
  same(*first);
  // The rows' order differs from the listing's where times are equal.
  auto rows = HistoryRows(site, "a.html", true, "", -1);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 8u);
  EXPECT_EQ(KeptDocumentHistory(site, "a.html"), first);

  ASSERT_TRUE(base::WriteFile(rdir + "/2025-03-04-15-02-11-000+0100.html", "newest", 0644));
  const auto added = KeptDocumentHistory(site, "a.html");
  EXPECT_NE(added, first);
  ASSERT_EQ(added->size(), 9u);
  // The name without a zone is ordered by its file's time: now.
  EXPECT_EQ(added->at(0).Name, "2025-03-04-15-02-10-000.html");
  EXPECT_EQ(added->at(1).Name, "recovered-2025-03-04-15-02-11-000+0100.html");
  same(*added);
  ASSERT_EQ(::unlink((vdir + "/2025-03-04-15-02-08-000+0100.html.pinned").c_str()), 0);
  settle();
  const auto unpinned = KeptDocumentHistory(site, "a.html");
  same(*unpinned);
  for (const VersionHistoryEntry& e : *unpinned) EXPECT_FALSE(e.Pinned) << e.Name;
}

}  // namespace
}  // namespace fernwick::servedfront
