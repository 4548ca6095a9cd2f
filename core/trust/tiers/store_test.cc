#include "core/trust/tiers/store.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "core/system/paths/case_fold.h"
#include "lib/base/crypto.h"
#include "lib/base/file_util.h"

namespace fernwick::tier {
namespace {

const std::string kHashA(64, 'a');
const std::string kHashB(64, 'b');

class StoreTest : public ::testing::Test {
 protected:
  StoreTest() {
    auto s = Store::Open(tmp_.Sub("trust"), clock_);
    EXPECT_TRUE(s) << s.error().message();
    store_.emplace(std::move(*s));
  }
  std::string Doc(std::string_view name) const { return tmp_.Sub(name); }
  const Store& store() const { return *store_; }

  base::ScopedTempDir tmp_;
  base::FakeClock clock_;
  std::optional<Store> store_;
};

TEST_F(StoreTest, OpenMakesPrivateFoldersAndFirstSightIsOneRecordFile) {
  for (std::string kind : {"code", "mine", "seen", "answer"}) {
    auto info = base::Stat(tmp_.Sub("trust/" + kind));
    ASSERT_TRUE(info) << kind;
    EXPECT_TRUE(info->is_dir);
    EXPECT_EQ(info->perm(), 0700) << kind;
  }
  std::string doc = Doc("notes.html");
  ASSERT_TRUE(base::WriteFile(doc, "<p>hi"));
  auto recorded = store().NoteSeen(doc, false);
  ASSERT_TRUE(recorded && *recorded);
  auto text = base::ReadFile(tmp_.Sub("trust/seen/" + base::Sha256Hex(doc)));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({"path":")" + doc + R"(","at":1704164645})");
  // The second sight changes nothing.
  clock_.Advance(std::chrono::hours(1));
  auto again = store().NoteSeen(doc, true);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  EXPECT_EQ(store().Seen(doc).first.at, 1704164645);
  EXPECT_FALSE(store().Seen(doc).first.downloaded);
}

TEST_F(StoreTest, MalformedHashesAreRefused) {
  for (std::string bad : {std::string(63, 'a'), std::string(64, 'A'), std::string()}) {
    auto st = store().TrustCode(bad, "command");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), "tier: not a code set hash");
    auto allow = store().Allow(Doc("x.html"), bad);
    ASSERT_FALSE(allow);
    EXPECT_EQ(allow.error().message(), "tier: an allow needs the code set it was given for");
    EXPECT_FALSE(store().CodeTrusted(bad));
  }
  ASSERT_TRUE(store().TrustCode(kHashA, "command"));
  EXPECT_TRUE(store().CodeTrusted(kHashA));
}

TEST_F(StoreTest, RacingFirstSightsRecordOnce) {
  for (int round = 0; round < 20; ++round) {
    std::string doc = Doc("race-" + std::to_string(round) + ".html");
    std::atomic<int> recorded{0}, failed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&, i] {
        auto r = store().NoteSeen(doc, i % 2 == 0);
        if (!r) failed++;
        else if (*r) recorded++;
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(recorded.load(), 1) << doc;
    EXPECT_EQ(failed.load(), 0);
    EXPECT_TRUE(store().Seen(doc).second);
  }
  // No temporary file is left behind.
  auto entries = base::ListDir(tmp_.Sub("trust/seen"));
  ASSERT_TRUE(entries);
  for (const auto& e : *entries) EXPECT_FALSE(e.name.starts_with(".tmp-")) << e.name;
}

TEST_F(StoreTest, LetterCaseCountsWhereTheVolumeKeepsIt) {
  // The test folder's volume tells case apart (tmpfs, ext4).
  std::string lower = Doc("notes.html"), upper = Doc("Notes.html");
  ASSERT_TRUE(base::WriteFile(lower, "a"));
  ASSERT_TRUE(base::WriteFile(upper, "b"));
  ASSERT_TRUE(store().TrustPath(lower, false, "command"));
  ASSERT_TRUE(store().NoteSeen(lower, false));
  EXPECT_TRUE(store().PathTrust(lower).second);
  EXPECT_FALSE(store().PathTrust(upper).second);
  EXPECT_NE(PathKey(lower), PathKey(upper));
  auto seen = store().NoteSeen(upper, true);
  ASSERT_TRUE(seen);
  EXPECT_TRUE(*seen);
  EXPECT_FALSE(store().Seen(lower).first.downloaded);
  EXPECT_TRUE(store().Seen(upper).first.downloaded);

  // Where the volume ignores case, both spellings share one record.
  pathrel::SetCaseInsensitiveForTesting(1);
  EXPECT_EQ(PathKey(Doc("Other.HTML")), PathKey(Doc("other.html")));
  ASSERT_TRUE(store().TrustPath(Doc("Other.HTML"), false, "command"));
  EXPECT_TRUE(store().PathTrust(Doc("other.html")).second);
  pathrel::SetCaseInsensitiveForTesting(-1);
}

TEST_F(StoreTest, SpellingsOfOneDocumentShareOneKey) {
  ASSERT_TRUE(base::MkdirAll(Doc("real")));
  ASSERT_TRUE(base::WriteFile(Doc("real/a.html"), "x"));
  ASSERT_TRUE(base::Symlink(Doc("real"), Doc("link")));
  EXPECT_EQ(PathKey(Doc("link/a.html")), PathKey(Doc("real/a.html")));
  EXPECT_EQ(PathKey(Doc("real/./b/../a.html")), PathKey(Doc("real/a.html")));
  // A path that does not exist yet keeps its links.
  EXPECT_NE(PathKey(Doc("link/new.html")), PathKey(Doc("real/new.html")));
}

TEST_F(StoreTest, AnswersDenialsAndPathTrust) {
  std::string doc = Doc("Plan.html");
  ASSERT_TRUE(store().Deny(doc));
  ASSERT_TRUE(store().Allow(doc, kHashA));
  auto [answer, found] = store().Answer(doc);
  ASSERT_TRUE(found);
  EXPECT_FALSE(answer.denied);
  EXPECT_EQ(answer.code, kHashA);
  ASSERT_TRUE(store().ClearDeny(doc));
  EXPECT_TRUE(store().Answer(doc).second);  // an allow stays
  ASSERT_TRUE(store().TrustPath(doc, true, "answer"));
  EXPECT_FALSE(store().Answer(doc).second);  // trusting removes the answer
  auto [mine, is_mine] = store().PathTrust(doc);
  ASSERT_TRUE(is_mine);
  EXPECT_TRUE(mine.marked);
  EXPECT_EQ(mine.how, "answer");

  ASSERT_TRUE(store().Deny(Doc("b/../Zed.html")));
  ASSERT_TRUE(store().Deny(Doc("Alpha.html")));
  ASSERT_TRUE(store().Deny(Doc("broken.html")));
  ASSERT_TRUE(base::WriteFile(tmp_.Sub("trust/answer/" + PathKey(Doc("broken.html"))), "{not json"));
  EXPECT_EQ(store().DeniedDocuments(), (std::vector<std::string>{Doc("Alpha.html"), Doc("Zed.html")}));
  ASSERT_TRUE(store().ClearDeny(Doc("Zed.html")));
  EXPECT_EQ(store().DeniedDocuments(), (std::vector<std::string>{Doc("Alpha.html")}));
}

TEST_F(StoreTest, CodesTrustedThroughPathsAndForgetting) {
  std::string a = Doc("a.html"), b = Doc("b.html");
  ASSERT_TRUE(store().TrustCodeViaPath(kHashA, a, "command"));  // no mine record: code only
  EXPECT_TRUE(store().CodeTrusted(kHashA));
  EXPECT_FALSE(store().PathTrust(a).second);

  ASSERT_TRUE(store().TrustPath(a, false, "command"));
  ASSERT_TRUE(store().TrustPath(b, false, "command"));
  ASSERT_TRUE(store().TrustCodeViaPath(kHashA, a, "command"));
  ASSERT_TRUE(store().TrustCodeViaPath(kHashA, a, "command"));
  ASSERT_TRUE(store().TrustCodeViaPath(kHashA, b, "command"));
  ASSERT_TRUE(store().TrustCodeViaPath(kHashB, a, "command"));
  EXPECT_EQ(store().PathTrust(a).first.codes, (std::vector<std::string>{kHashA, kHashB}));
  ASSERT_TRUE(store().TrustPath(a, true, "again"));
  EXPECT_EQ(store().PathTrust(a).first.codes.size(), 2u);  // kept across a rewrite
  ASSERT_TRUE(store().NoteSeen(a, false));

  ASSERT_TRUE(store().Forget(a, ""));
  EXPECT_FALSE(store().PathTrust(a).second);
  EXPECT_TRUE(store().Seen(a).second);
  EXPECT_TRUE(store().CodeTrusted(kHashA));   // b still lists it
  EXPECT_FALSE(store().CodeTrusted(kHashB));  // nobody else did
  ASSERT_TRUE(store().Forget(b, ""));
  EXPECT_FALSE(store().CodeTrusted(kHashA));
}

TEST_F(StoreTest, RebindMovesAFolderButNotItsLookalikeSibling) {
  ASSERT_TRUE(store().TrustPath(Doc("a/b"), false, "command"));
  ASSERT_TRUE(store().TrustPath(Doc("a/b/x.html"), false, "command"));
  ASSERT_TRUE(store().NoteSeen(Doc("a/b/sub/y.html"), true));
  ASSERT_TRUE(store().Deny(Doc("a/b/x.html")));
  ASSERT_TRUE(store().TrustPath(Doc("a/bc/z.html"), false, "command"));
  ASSERT_TRUE(store().Rebind(Doc("a/b"), Doc("moved")));
  EXPECT_TRUE(store().PathTrust(Doc("moved")).second);
  EXPECT_TRUE(store().PathTrust(Doc("moved/x.html")).second);
  EXPECT_FALSE(store().PathTrust(Doc("a/b/x.html")).second);
  EXPECT_TRUE(store().Seen(Doc("moved/sub/y.html")).first.downloaded);
  auto [answer, found] = store().Answer(Doc("moved/x.html"));
  ASSERT_TRUE(found);
  EXPECT_EQ(answer.display, Doc("moved/x.html"));
  EXPECT_TRUE(store().PathTrust(Doc("a/bc/z.html")).second);
  EXPECT_FALSE(store().PathTrust(Doc("moved/c/z.html")).second);
  auto mine = base::ListDir(tmp_.Sub("trust/mine"));
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->size(), 3u);  // the moved records left their old files
}

TEST_F(StoreTest, DeveloperMarkerUpgradeAndCopies) {
  EXPECT_FALSE(store().Developer());
  ASSERT_TRUE(store().SetDeveloper(true));
  EXPECT_TRUE(store().Developer());
  ASSERT_TRUE(store().NoteSeen(Doc("dev.html"), false));
  EXPECT_TRUE(store().Seen(Doc("dev.html")).first.developer);
  ASSERT_TRUE(store().SetDeveloper(false));
  ASSERT_TRUE(store().SetDeveloper(false));
  EXPECT_FALSE(store().Developer());

  ASSERT_TRUE(store().MarkUpgrade({}));
  auto text = base::ReadFile(tmp_.Sub("trust/upgrade.json"));
  ASSERT_TRUE(text);
  EXPECT_NE(text->find(R"("folders":[])"), std::string::npos) << *text;
  ASSERT_TRUE(store().MarkUpgrade({Doc("later")}));
  EXPECT_TRUE(store().Upgrade().first.folders.empty());

  ASSERT_TRUE(store().NoteSeen(Doc("src.html"), true));
  ASSERT_TRUE(store().NoteCopy(Doc("src.html"), Doc("copy.html")));
  EXPECT_TRUE(store().Seen(Doc("copy.html")).first.downloaded);
  ASSERT_TRUE(store().NoteCopy(Doc("never.html"), Doc("copy2.html")));
  EXPECT_FALSE(store().Seen(Doc("copy2.html")).second);
}

TEST(StoreOpen, SweepsOnlyOldLeftovers) {
  base::ScopedTempDir tmp;
  base::FakeClock clock;
  ASSERT_TRUE(base::MkdirAll(tmp.Sub("trust/seen")));
  ASSERT_TRUE(base::WriteFile(tmp.Sub("trust/seen/.tmp-old"), "x"));
  ASSERT_TRUE(base::WriteFile(tmp.Sub("trust/seen/.tmp-new"), "x"));
  auto old_info = base::Stat(tmp.Sub("trust/seen/.tmp-new"));
  ASSERT_TRUE(old_info);
  clock.Set(old_info->mtime + std::chrono::minutes(30));
  struct timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, tmp.Sub("trust/seen/.tmp-old").c_str(), times, 0), 0);
  ASSERT_TRUE(Store::Open(tmp.Sub("trust"), clock));
  EXPECT_FALSE(base::Exists(tmp.Sub("trust/seen/.tmp-old")));
  EXPECT_TRUE(base::Exists(tmp.Sub("trust/seen/.tmp-new")));
}

}  // namespace
}  // namespace fernwick::tier
