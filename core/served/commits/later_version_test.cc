#include "core/served/commits/later_version.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/served/commits/commit_fixture.h"
#include "core/served/storage/path_locks.h"
#include "core/served/storage/version_files.h"

namespace fernwick::commits {
namespace {

using testing::CommitFixture;

class LaterVersionTest : public CommitFixture {
 protected:
  void SetUp() override {
    CommitFixture::SetUp();
    // No worker keeps a version by itself here: only the next save, a
    // reader or the host's end does.
    host->laterVersionDelay = std::chrono::hours(1);
    host->onLaterVersion = [this] { ++copies; };
  }

  // Saves as the save route does: the path's lock taken with its tail,
  // which the lane takes over.
  CommitResult SaveTakingTail(const std::string& name, const std::string& bytes) {
    auto req = Request("browser-save", name, bytes);
    served::HeldLock lock = served::PackagePathLocks().LockTakingTail(Path(name), &req.Tail);
    auto res = host->CommitLocked(req, "save", "save", Path(name));
    EXPECT_TRUE(res) << res.error().message();
    return res.value_or(CommitResult{});
  }

  // The inode of the version of name that holds bytes; 0 when none does.
  ino_t VersionInode(const std::string& name, const std::string& bytes) const {
    for (const auto& v : served::ListVersions(site + "/.corvanta/versions/" + served::BackupSiteName(name))) {
      struct stat st {};
      if (base::ReadFile(v.Full).value_or("") == bytes && ::stat(v.Full.c_str(), &st) == 0) return st.st_ino;
    }
    return 0;
  }

  static ino_t InodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  }

  std::atomic<int> copies{0};
};

// A run of saves writes each page's bytes once: the next save keeps the
// last one's bytes by the page file that holds them, which is no longer the
// page once it is in place. A reader of the history waits for the last
// save's version, which is then kept by a copy.
TEST_F(LaterVersionTest, TheNextSaveKeepsTheLastBytesByTheirOwnFile) {
  Put("page.html", "<p>v0</p>");
  ASSERT_EQ(SaveTakingTail("page.html", "<p>v1</p>").Outcome, "committed");
  const ino_t v1_file = InodeOf(Path("page.html"));
  ASSERT_EQ(SaveTakingTail("page.html", "<p>v2</p>").Outcome, "committed");
  EXPECT_EQ(copies.load(), 0);
  EXPECT_EQ(VersionInode("page.html", "<p>v1</p>"), v1_file);
  EXPECT_NE(InodeOf(Path("page.html")), v1_file);

  EXPECT_EQ(Versions("page.html"), (std::vector<std::string>{"<p>v2</p>", "<p>v1</p>", "<p>v0</p>"}));
  EXPECT_EQ(copies.load(), 1);
  EXPECT_NE(VersionInode("page.html", "<p>v2</p>"), InodeOf(Path("page.html")));
  struct stat st {};
  ASSERT_EQ(::stat(Path("page.html").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 1u);
}

// A page the lane made has no history yet while its first version waits:
// nothing keeps it ahead of the next save (as a page loaded from outside
// would be), which takes that version over, so it is kept once.
TEST_F(LaterVersionTest, ANewPageIsKeptOnceByItsNextSave) {
  ASSERT_EQ(SaveTakingTail("new.html", "<p>n1</p>").Outcome, "committed");
  EXPECT_EQ(host->KeepOutsideAhead("new.html", Path("new.html")), nullptr);
  ASSERT_EQ(SaveTakingTail("new.html", "<p>n2</p>").Outcome, "committed");
  EXPECT_EQ(Versions("new.html"), (std::vector<std::string>{"<p>n2</p>", "<p>n1</p>"}));
  EXPECT_EQ(copies.load(), 1);
}

// A page changed outside while its last save's version waits: that version
// is kept first (by a copy: the page file no longer holds it), then the
// outside change, then the new bytes, in that order.
TEST_F(LaterVersionTest, AnOutsideChangeComesAfterTheVersionItWaitedFor) {
  Put("page.html", "<p>v0</p>");
  ASSERT_EQ(SaveTakingTail("page.html", "<p>v1</p>").Outcome, "committed");
  Put("page.html", "<p>outside</p>");
  ASSERT_EQ(SaveTakingTail("page.html", "<p>v2</p>").Outcome, "committed");
  EXPECT_EQ(Versions("page.html"),
            (std::vector<std::string>{"<p>v2</p>", "<p>outside</p>", "<p>v1</p>", "<p>v0</p>"}));
  EXPECT_EQ(copies.load(), 2);
}

// Whoever else takes the page's lock next (a restore, another lane) finds
// the version kept before it goes on; so does the host going away, and the
// path forgets the tail once it is kept.
TEST_F(LaterVersionTest, TheNextHolderAndTheHostsEndKeepItFirst) {
  ASSERT_EQ(SaveTakingTail("a.html", "<p>a1</p>").Outcome, "committed");
  {
    served::HeldLock lock = served::PackagePathLocks().Lock(Path("a.html"));
    EXPECT_EQ(copies.load(), 1);
  }
  EXPECT_NE(VersionInode("a.html", "<p>a1</p>"), 0u);

  ASSERT_EQ(SaveTakingTail("b.html", "<p>b1</p>").Outcome, "committed");
  EXPECT_EQ(VersionInode("b.html", "<p>b1</p>"), 0u);
  host.reset();
  EXPECT_NE(VersionInode("b.html", "<p>b1</p>"), 0u);
  EXPECT_EQ(copies.load(), 2);
  EXPECT_EQ(served::PackagePathLocks().stats().entries, 0u);
}

// Versions waiting for their keeping are bounded: past the bound a save
// keeps its own before its answer, as saves did before.
TEST_F(LaterVersionTest, PastTheBoundASaveKeepsItsVersionBeforeItsAnswer) {
  for (size_t i = 0; i < kLaterVersionsWaiting; ++i) {
    const std::string name = "p" + std::to_string(i) + ".html";
    ASSERT_EQ(SaveTakingTail(name, "<p>" + name + "</p>").Outcome, "committed");
    EXPECT_EQ(VersionInode(name, "<p>" + name + "</p>"), 0u) << name;
  }
  ASSERT_EQ(SaveTakingTail("last.html", "<p>last</p>").Outcome, "committed");
  EXPECT_NE(VersionInode("last.html", "<p>last</p>"), 0u);
  EXPECT_EQ(copies.load(), 0);
}

}  // namespace
}  // namespace fernwick::commits
