#include "core/program/page_commands/owner_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstring>

#include "core/program/page_commands/gate_host.h"
#include "core/program/sites/tiers.h"
#include "core/system/platform/download_mark.h"
#include "lib/base/file_util.h"

namespace fernwick::pagecmd {
namespace {

constexpr std::string_view kPage = "<!doctype html><html><body>page</body></html>\n";

bool Mark(const std::string& path, std::string_view url) {
  return ::setxattr(path.c_str(), platform::kOriginAttr, url.data(), url.size(), 0) == 0;
}

class OwnerDecisions : public ::testing::Test {
 protected:
  void SetUp() override {
    a_.tiers = std::make_shared<flows::Tiers>(flows::Tiers::Env{.config_dir = dir_.Sub("config")});
    ASSERT_NE(a_.tiers->Store(), nullptr);
    page_ = dir_.Sub("page.html");
    ASSERT_TRUE(base::WriteFile(page_, kPage, 0644));
  }
  // Decides twice: the second answer must be the first.
  pagegate::OwnerDecision Decide(GateHost& gh) {
    auto first = gh.DecideOwner(page_);
    EXPECT_TRUE(first.has_value());
    auto again = gh.DecideOwner(page_);
    EXPECT_TRUE(again.has_value());
    if (!first || !again) return {};
    EXPECT_EQ(again->owner, first->owner);
    EXPECT_EQ(again->mark, first->mark);
    return *first;
  }

  base::ScopedTempDir dir_;
  hoststate::App a_;
  std::string page_;
};

// A clock an hour ahead makes every file settled, so each decision is kept
// and every later one is answered from what was kept unless a file changed.
TEST_F(OwnerDecisions, AChangedMarkRecordOrFileIsSeenAtOnce) {
  GateHost gh(a_, [] { return base::FileClockNowNs() + int64_t{3600} * 1'000'000'000; });
  pagegate::OwnerDecision d = Decide(gh);
  EXPECT_EQ(d.owner, pageapps::kYours);
  EXPECT_EQ(d.mark, "");
  EXPECT_EQ(gh.owners().size(), 1u);

  if (!Mark(page_, "https://one.example/page.html")) GTEST_SKIP() << "this file system keeps no user attributes";
  d = Decide(gh);
  EXPECT_EQ(d.owner, pageapps::kElsewhere);
  const std::string first_mark = d.mark;
  EXPECT_NE(first_mark, "");

  // Downloaded again: another file with another mark takes the name.
  const std::string fresh = dir_.Sub("fresh.html");
  ASSERT_TRUE(base::WriteFile(fresh, kPage, 0644));
  ASSERT_TRUE(Mark(fresh, "https://two.example/page.html"));
  ASSERT_TRUE(base::Rename(fresh, page_));
  d = Decide(gh);
  EXPECT_EQ(d.owner, pageapps::kElsewhere);
  EXPECT_NE(d.mark, "");
  EXPECT_NE(d.mark, first_mark);
  const std::string second_mark = d.mark;

  // The person makes it their own: the mine record is written.
  ASSERT_TRUE(a_.tiers->Store()->TrustPath(page_, true, "test"));
  d = Decide(gh);
  EXPECT_EQ(d.owner, pageapps::kYours);
  EXPECT_EQ(d.mark, second_mark);

  // ... and takes that back: the record is removed.
  ASSERT_TRUE(a_.tiers->Store()->Forget(page_, ""));
  d = Decide(gh);
  EXPECT_EQ(d.owner, pageapps::kElsewhere);

  // The mark taken off the same file.
  ASSERT_EQ(::removexattr(page_.c_str(), platform::kOriginAttr), 0);
  d = Decide(gh);
  EXPECT_EQ(d.owner, pageapps::kYours);
  EXPECT_EQ(d.mark, "");

  // A page that is gone is an error or a fresh decision, never the kept one.
  ASSERT_TRUE(base::Remove(page_));
  auto gone = gh.DecideOwner(page_);
  if (gone) { EXPECT_EQ(gone->mark, ""); }
}

// Just written files may change again within one tick of their change
// times: their decisions are not kept. The clock stands at the page's own
// change time, however long the machine took to get here.
TEST_F(OwnerDecisions, FilesChangedJustNowAreNotKept) {
  struct stat st {};
  ASSERT_EQ(::stat(page_.c_str(), &st), 0);
  const int64_t changed = int64_t{st.st_ctim.tv_sec} * 1'000'000'000 + st.st_ctim.tv_nsec;
  GateHost gh(a_, [changed] { return changed; });
  Decide(gh);
  EXPECT_EQ(gh.owners().size(), 0u);
}

TEST(OwnerCacheBound, AFullCacheStartsOver) {
  base::ScopedTempDir dir;
  const std::string page = dir.Sub("p.html");
  ASSERT_TRUE(base::WriteFile(page, kPage, 0644));
  const std::string seen = dir.Sub("none-seen"), mine = dir.Sub("none-mine");
  OwnerStamp stamp = OwnerStampOf(page, seen, mine);
  ASSERT_TRUE(stamp.page.has_value());
  const int64_t later = base::FileClockNowNs() + int64_t{3600} * 1'000'000'000;
  OwnerCache cache;
  for (size_t i = 0; i < OwnerCache::kMaxEntries; ++i)
    cache.Keep(page + std::to_string(i), seen, mine, stamp, later, {std::string(pageapps::kYours), ""});
  EXPECT_EQ(cache.size(), OwnerCache::kMaxEntries);
  cache.Keep(page, seen, mine, stamp, later, {std::string(pageapps::kYours), ""});
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_TRUE(cache.Find(page).has_value());
  // A record written since is another stamp.
  ASSERT_TRUE(base::WriteFile(mine, "{}", 0600));
  EXPECT_FALSE(cache.Find(page).has_value());
  // No page file, no entry.
  OwnerStamp missing = OwnerStampOf(dir.Sub("gone.html"), "", "");
  cache.Keep(dir.Sub("gone.html"), "", "", missing, later, {std::string(pageapps::kYours), ""});
  EXPECT_FALSE(cache.Find(dir.Sub("gone.html")).has_value());
}

}  // namespace
}  // namespace fernwick::pagecmd
