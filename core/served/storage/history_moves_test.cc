#include "core/served/storage/history_moves.h"

#include <gtest/gtest.h>

#include "core/served/storage/test_support.h"
#include "core/served/storage/version_name.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::served {
namespace {

class HistoryMovesTest : public ::testing::Test {
 protected:
  base::ScopedTempDir tmp;
  int64_t now = *ParseVersionTimestamp("2025-03-04-14-02-09-123Z.x");
  Clock clock = testing::FixedClock(&now, 60);
  void Put(const std::string& rel, const std::string& data = "v") {
    ASSERT_TRUE(base::MkdirAll(base::filepath::Dir(tmp.Sub(rel))));
    ASSERT_TRUE(base::WriteFile(tmp.Sub(rel), data));
  }
  std::vector<std::string> Names(const std::string& rel) {
    std::vector<std::string> out;
    auto listed = base::ListDir(tmp.Sub(rel));
    if (listed)
      for (auto& e : *listed) out.push_back(e.name);
    return out;
  }
};

constexpr const char* kV1 = "2025-03-01-10-00-00-000+0100.html";
constexpr const char* kV2 = "2025-03-02-10-00-00-000+0100.html";

TEST_F(HistoryMovesTest, DocumentMoveCarriesFilesAndSetsAsideWhatIsThere) {
  Put(std::string(".corvanta/versions/a/") + kV1, "a1");
  Put(std::string(".corvanta/versions/a/") + kV1 + ".pinned", "");
  Put(".corvanta/versions/a/x/2025-01-01-00-00-00-000+0100.html", "folder a's x");
  Put(std::string(".corvanta/recovered/a/") + kV2, "r");
  Put(std::string(".corvanta/versions/b/") + kV2, "old b");
  ASSERT_TRUE(MoveDocumentHistory(tmp.path(), "a.html", "b.html", clock));
  EXPECT_EQ(Names(".corvanta/versions/b"), (std::vector<std::string>{kV1, std::string(kV1) + ".pinned"}));
  EXPECT_EQ(Names(".corvanta/versions/b-2025-03-04-15-02-09"), std::vector<std::string>{kV2});
  EXPECT_EQ(Names(".corvanta/versions/a"), std::vector<std::string>{"x"});
  EXPECT_EQ(Names(".corvanta/recovered/b"), std::vector<std::string>{kV2});
  // A second move into b within the same second sets aside with the count 001.
  Put(std::string(".corvanta/versions/c/") + kV2, "c");
  ASSERT_TRUE(MoveDocumentHistory(tmp.path(), "c.html", "b.html", clock));
  EXPECT_EQ(Names(".corvanta/versions/b-2025-03-04-15-02-09-001"),
            (std::vector<std::string>{kV1, std::string(kV1) + ".pinned"}));
  EXPECT_EQ(base::ReadFile(tmp.Sub(std::string(".corvanta/versions/b/") + kV2)).value(), "c");
}

TEST_F(HistoryMovesTest, SameKeyMovesNothing) {
  Put(std::string(".corvanta/versions/a/") + kV1, "a1");
  const std::string before = testing::TreeState(tmp.path());
  ASSERT_TRUE(MoveDocumentHistory(tmp.path(), "a.html", "a.fernwick", clock));
  ASSERT_TRUE(MoveFolderHistory(tmp.path(), "a", "a", clock));
  EXPECT_EQ(testing::TreeState(tmp.path()), before);
}

TEST_F(HistoryMovesTest, FolderMoveCarriesSubfolders) {
  Put(std::string(".corvanta/versions/notes/x/") + kV1, "x");
  Put(std::string(".corvanta/versions/notes/y/z/") + kV1, "yz");
  Put(std::string(".corvanta/versions/notes/") + kV2, "notes.html itself");
  Put(std::string(".corvanta/versions/archive/x/") + kV2, "old x");
  ASSERT_TRUE(MoveFolderHistory(tmp.path(), "notes", "archive", clock));
  EXPECT_EQ(Names(".corvanta/versions/archive"), (std::vector<std::string>{"x", "x-2025-03-04-15-02-09", "y"}));
  EXPECT_EQ(Names(".corvanta/versions/archive/y/z"), std::vector<std::string>{kV1});
  EXPECT_EQ(Names(".corvanta/versions/notes"), std::vector<std::string>{kV2});
}

TEST_F(HistoryMovesTest, KeysThatLeaveTheRootMoveNothing) {
  Put(std::string(".corvanta/versions/a/") + kV1);
  const std::string before = testing::TreeState(tmp.path());
  for (auto [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"a.html", "../outside.html"}, {"../x.html", "a.html"}, {"a.html", ""}, {"a.html", "."}}) {
    auto st = MoveDocumentHistory(tmp.path(), from, to, clock);
    ASSERT_FALSE(st) << from << " -> " << to;
    EXPECT_EQ(st.error().message(), kHistoryEscapes);
  }
  EXPECT_EQ(testing::TreeState(tmp.path()), before);
}

TEST_F(HistoryMovesTest, PlantedLinksAreNeverMovedThrough) {
  base::ScopedTempDir out;
  ASSERT_TRUE(base::WriteFile(out.Sub(kV1), "theirs"));
  ASSERT_TRUE(base::MkdirAll(out.Sub("sub")));
  const std::string before = testing::TreeState(out.path());
  Put(std::string(".corvanta/versions/a/") + kV1, "a1");
  Put(std::string(".corvanta/versions/d/sub/") + kV1, "d");
  ASSERT_TRUE(base::Symlink(out.path(), tmp.Sub(".corvanta/versions/b")));
  ASSERT_TRUE(base::Symlink(out.path(), tmp.Sub(".corvanta/versions/l")));
  EXPECT_FALSE(MoveDocumentHistory(tmp.path(), "a.html", "b.html", clock));  // into the link
  EXPECT_FALSE(MoveDocumentHistory(tmp.path(), "l.html", "e.html", clock));  // out of the link
  EXPECT_FALSE(MoveFolderHistory(tmp.path(), "d", "b", clock));
  EXPECT_FALSE(MoveFolderHistory(tmp.path(), "l", "f", clock));
  EXPECT_EQ(testing::TreeState(out.path()), before);
  EXPECT_EQ(Names(".corvanta/versions/a"), std::vector<std::string>{kV1});
  // The whole versions root a link: nothing happens there either.
  base::ScopedTempDir other;
  ASSERT_TRUE(base::MkdirAll(other.Sub(".corvanta")));
  ASSERT_TRUE(base::Symlink(out.path(), other.Sub(".corvanta/versions")));
  EXPECT_FALSE(MoveFolderHistory(other.path(), "sub", "moved", clock));
  EXPECT_EQ(testing::TreeState(out.path()), before);
}

}  // namespace
}  // namespace fernwick::served
