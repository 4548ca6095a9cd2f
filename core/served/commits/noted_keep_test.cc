#include "core/served/commits/noted_keep.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/served/commits/commit_fixture.h"
#include "core/served/commits/early_keep.h"
#include "core/served/commits/placed_pages.h"
#include "core/served/storage/atomic_write.h"
#include "core/served/storage/page_split.h"
#include "core/served/storage/path_locks.h"
#include "core/shared/entity_tag/etag.h"
#include "lib/base/file_identity.h"
#include "lib/base/journaled.h"

namespace fernwick::commits {
namespace {

using testing::CommitFixture;
using testing::EditorPage;

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Writes bytes over the start of the file at path in place, its times then
// set back to what they were.
void WriteInPlaceKeepingTimes(const std::string& path, const std::string& bytes) {
  const struct stat before = StatOf(path);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::futimens(fd, times), 0);
  ::close(fd);
}

class NotedKeepTest : public CommitFixture {
 protected:
  // Notes the page as a page load does, once the file clock passed its last
  // change (as it has for a load a moment later).
  void NoteAsLoaded(const std::string& name) {
    auto bytes = base::ReadFile(Path(name));
    auto id = base::RegularFileIdentity(Path(name));
    ASSERT_TRUE(bytes && id);
    for (int i = 0; i < 1000 && !base::SettledBefore(*id, base::FileClockNowNs()); ++i) ::usleep(1000);
    auto shared = std::make_shared<const std::string>(std::move(*bytes));
    SharedPlacedPages().NoteServed(Path(name), *id, base::FileClockNowNs(), specwire::Etag(*shared),
                                   [&] { return shared; });
    ASSERT_TRUE(SharedPlacedPages().Current(Path(name)));
  }

  // A save as the save route makes it (ahead: the page kept ahead of the
  // lane), the keeping settled under the page's lock.
  base::Result<CommitResult> SaveAs(bool ahead, CommitRequest& req) {
    const std::string path = Path(req.Name);
    served::HeldLock held = served::PackagePathLocks().Lock(path);
    if (ahead) {
      req.KeptAhead = host->KeepOutsideAhead(req.Name, path);
      EXPECT_TRUE(req.KeptAhead);
    }
    auto res = host->CommitLocked(req, "save", "save", path);
    if (req.KeptAhead) (void)req.KeptAhead->Unshare();
    return res;
  }

  // The page's versions (newest first) that are the page's own file.
  std::vector<std::string> SharingThePage(const std::string& name) {
    std::vector<std::string> out;
    const struct stat page = StatOf(Path(name));
    for (const auto& v : served::ListVersions(site + "/.corvanta/versions/" + served::BackupSiteName(name))) {
      const struct stat st = StatOf(v.Full);
      if (st.st_dev == page.st_dev && st.st_ino == page.st_ino) out.push_back(v.Name);
    }
    return out;
  }

  // Whether a file beside the page (not the page) holds bytes.
  bool HeldBeside(const std::string& name, const std::string& bytes) const {
    auto listed = base::ListDir(base::filepath::Dir(Path(name)));
    if (!listed) return false;
    for (const auto& e : *listed)
      if (e.name != base::filepath::Base(name) && base::ReadFile(Path(e.name)).value_or("") == bytes) return true;
    return false;
  }

  // The inode of the page's spare (the temporary its next save takes), once
  // one is kept; waits for it, boundedly. (Taken to be looked at, it is
  // kept again.)
  std::optional<ino_t> SpareOf(const std::string& name) {
    for (int i = 0; i < 10000; ++i) {
      if (auto spare = host->spares().Take(Path(name))) {
        ::close(spare->second);
        const ino_t ino = StatOf(spare->first).st_ino;
        EXPECT_TRUE(host->spares().Keep(Path(name), spare->first));
        return ino;
      }
      ::usleep(1000);
    }
    return std::nullopt;
  }

  // The inode of the page's oldest version.
  ino_t OldestVersionInode(const std::string& name) {
    const auto all = served::ListVersions(site + "/.corvanta/versions/" + served::BackupSiteName(name));
    return all.empty() ? 0 : StatOf(all.back().Full).st_ino;
  }
};

// A loaded page's first save keeps it by its own file: the version is the
// very file the page was, alone in the history once the page is written
// over, and later saves (which write into the file the last one swapped
// out) never write into it.
TEST_F(NotedKeepTest, TheLoadedPageIsKeptByItsOwnFileAndLaterSavesLeaveIt) {
  for (bool ahead : {true, false}) {
    SCOPED_TRACE(ahead ? "kept ahead" : "kept by the lane");
    const std::string name = ahead ? "ahead.html" : "lane.html";
    Put(name, "<p>outside</p>");
    const ino_t outside = StatOf(Path(name)).st_ino;
    NoteAsLoaded(name);
    auto req = Request("browser-save", name, "<p>one</p>");
    auto res = SaveAs(ahead, req);
    ASSERT_TRUE(res) << res.error().message();
    EXPECT_EQ(res->Outcome, "committed");
    EXPECT_EQ(Read(name), "<p>one</p>");
    EXPECT_EQ(Versions(name), (std::vector<std::string>{"<p>one</p>", "<p>outside</p>"}));
    EXPECT_EQ(OldestVersionInode(name), outside);
    EXPECT_EQ(SharingThePage(name), std::vector<std::string>{});
    // What the swap took out is the version: the page's next temporary is
    // made after the answer, and the next save writes into it.
    const std::optional<ino_t> spare = SpareOf(name);
    ASSERT_TRUE(spare);

    for (const char* next : {"<p>two</p>", "<p>three</p>", "<p>four</p>"}) {
      auto later = Request("browser-save", name, next);
      ASSERT_EQ(SaveAs(false, later).value().Outcome, "committed");
      if (next == std::string_view("<p>two</p>")) {
        EXPECT_EQ(StatOf(Path(name)).st_ino, *spare);
      }
    }
    EXPECT_EQ(Read(name), "<p>four</p>");
    EXPECT_EQ(Versions(name), (std::vector<std::string>{"<p>four</p>", "<p>three</p>", "<p>two</p>", "<p>one</p>",
                                                        "<p>outside</p>"}));
    EXPECT_EQ(OldestVersionInode(name), outside);
    EXPECT_EQ(SharingThePage(name), std::vector<std::string>{});
  }
}

// The page changed after its file became the version: the bytes it held
// are kept by a copy and the change is kept too, however it came (written
// in place right after the link, written in place before the rename with
// its times set back, or replaced by a rename).
TEST_F(NotedKeepTest, AChangeAfterTheLinkKeepsTheLinkedBytesAndTheChange) {
  enum When { kRightAfterTheLink, kBeforeTheRename, kRenamedOver };
  const struct {
    const char* what;
    When when;
  } changes[] = {{"in place after the link", kRightAfterTheLink},
                 {"in place before the rename, times kept", kBeforeTheRename},
                 {"renamed over before the rename", kRenamedOver}};
  int serial = 0;
  for (const auto& change : changes) {
    for (bool ahead : {true, false}) {
      SCOPED_TRACE(fmt::format("{}, {}", change.what, ahead ? "kept ahead" : "kept by the lane"));
      const std::string name = fmt::format("p{}.html", ++serial);
      Put(name, "<p>outside</p>");
      NoteAsLoaded(name);
      auto req = Request("browser-save", name, "<p>mine</p>");
      host->onVersionLinked = [&] {
        if (change.when == kRightAfterTheLink) WriteInPlaceKeepingTimes(Path(name), "<p>changed</p>");
      };
      req.BeforeRename = [&]() -> base::Status {
        if (change.when == kBeforeTheRename) WriteInPlaceKeepingTimes(Path(name), "<p>changed</p>");
        if (change.when == kRenamedOver) {
          TRY(base::WriteFile(Path(name) + ".new", "<p>changed</p>"));
          TRY(base::Rename(Path(name) + ".new", Path(name)));
        }
        return base::Ok();
      };
      auto res = SaveAs(ahead, req);
      host->onVersionLinked = nullptr;
      ASSERT_TRUE(res) << res.error().message();
      EXPECT_EQ(res->Outcome, "committed");
      EXPECT_EQ(Read(name), "<p>mine</p>");
      EXPECT_EQ(Versions(name), (std::vector<std::string>{"<p>mine</p>", "<p>changed</p>", "<p>outside</p>"}));
      EXPECT_EQ(SharingThePage(name), std::vector<std::string>{});
    }
  }
}

// A save that ends before its rename leaves the page no version that is
// its own file: the link goes while the page holds the kept bytes (nothing
// is lost), or becomes a copy of them once the page changed in place.
TEST_F(NotedKeepTest, ASaveEndedBeforeItsRenameSharesNoFile) {
  int serial = 0;
  for (bool changed : {false, true}) {
    for (bool ahead : {true, false}) {
      SCOPED_TRACE(fmt::format("{}, {}", changed ? "changed in place" : "untouched", ahead ? "ahead" : "lane"));
      const std::string name = fmt::format("e{}.html", ++serial);
      Put(name, "<p>outside</p>");
      NoteAsLoaded(name);
      auto req = Request("browser-save", name, "<p>mine</p>");
      req.BeforeRename = [&]() -> base::Status {
        if (changed) WriteInPlaceKeepingTimes(Path(name), "<p>changed</p>");
        return base::Fail("test: stopped before the rename");
      };
      auto res = SaveAs(ahead, req);
      ASSERT_FALSE(res);
      EXPECT_EQ(res.error().message(), "test: stopped before the rename");
      EXPECT_EQ(Read(name), changed ? "<p>changed</p>" : "<p>outside</p>");
      EXPECT_EQ(Versions(name), changed ? std::vector<std::string>{"<p>outside</p>"} : std::vector<std::string>{});
      EXPECT_EQ(SharingThePage(name), std::vector<std::string>{});
      EXPECT_EQ(StatOf(Path(name)).st_nlink, 1u);
    }
  }
}

// A page kept by its own file costs the syncs of its history folder, which
// come before the swap that makes the page another file, and so before the
// sync of the page's folder. Where the file system journals every change
// at once they wait for the save's new bytes to be out and go beside those
// bytes' own sync (one commit makes both durable), never ahead of them.
// So it goes however the page came to be kept: loaded and kept ahead by the
// save route or by the lane, or the last save's bytes, whose version the
// next save takes over.
TEST_F(NotedKeepTest, TheHistoryFolderIsSyncedOnceTheNewBytesAreOut) {
  enum How { kAhead, kLane, kTakenOver };
  struct Case {
    const char* what;
    How how;
    bool journals;
  };
  std::vector<Case> cases;
  for (bool journals : {true, false})
    for (auto [what, how] : {std::pair{"loaded, kept ahead", kAhead}, std::pair{"loaded, kept by the lane", kLane},
                             std::pair{"the last save's bytes, taken over", kTakenOver}})
      cases.push_back({what, how, journals});
  // (No worker keeps the last save's bytes by a copy before the next save.)
  host->laterVersionDelay = std::chrono::hours(1);
  int serial = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{}, {}", c.what, c.journals ? "journaled" : "not journaled"));
    base::SetJournalsGloballyForTest(c.journals);
    const std::string name = fmt::format("o{}.html", ++serial);
    const std::string history = site + "/.corvanta/versions/" + served::BackupSiteName(name);
    Put(name, "<p>outside</p>");
    if (c.how == kTakenOver) {
      auto first = Request("browser-save", name, "<p>first</p>");
      served::HeldLock lock = served::PackagePathLocks().LockTakingTail(Path(name), &first.Tail);
      ASSERT_EQ(host->CommitLocked(first, "save", "save", Path(name)).value().Outcome, "committed");
    } else {
      NoteAsLoaded(name);
    }
    const std::string mine = "<p>mine, " + name + "</p>";
    std::mutex mu;
    std::condition_variable cv;
    bool linked = false;             // guarded by mu
    std::vector<std::string> steps;  // guarded by mu
    host->onVersionLinked = [&] {
      std::lock_guard<std::mutex> lock(mu);
      linked = true;
      steps.push_back("linked");
      cv.notify_all();
    };
    host->syncDir = [&](const std::string& dir) -> base::Status {
      std::string step = dir == site ? "page folder synced" : "synced " + dir;
      if (dir == history) step = HeldBeside(name, mine) ? "history synced, new bytes out" : "history synced first";
      {
        std::lock_guard<std::mutex> lock(mu);
        steps.push_back(step);
      }
      return served::SyncDirectory(dir);
    };
    auto req = Request("browser-save", name, mine);
    // The write starts once the page is linked: a sync that does not wait
    // for the new bytes then comes before them.
    req.TempAhead = [&]() -> served::AtomicTemp* {
      std::unique_lock<std::mutex> lock(mu);
      cv.wait(lock, [&] { return linked; });
      return nullptr;
    };
    base::Result<CommitResult> res;
    if (c.how == kTakenOver) {
      served::HeldLock lock = served::PackagePathLocks().LockTakingTail(Path(name), &req.Tail);
      res = host->CommitLocked(req, "save", "save", Path(name));
    } else {
      res = SaveAs(c.how == kAhead, req);
    }
    host->onVersionLinked = nullptr;
    host->syncDir = nullptr;
    base::SetJournalsGloballyForTest(std::nullopt);
    ASSERT_TRUE(res) << res.error().message();
    EXPECT_EQ(res->Outcome, "committed");
    std::lock_guard<std::mutex> lock(mu);
    if (c.journals) {
      EXPECT_EQ(steps, (std::vector<std::string>{"linked", "history synced, new bytes out", "page folder synced"}));
    } else {
      // (Whether the new bytes are out by then is the machine's business.)
      ASSERT_EQ(steps.size(), 3u);
      EXPECT_EQ(steps[0], "linked");
      EXPECT_TRUE(steps[1].starts_with("history synced")) << steps[1];
      EXPECT_EQ(steps[2], "page folder synced");
    }
    EXPECT_EQ(Read(name), mine);
    const std::vector<std::string> kept = c.how == kTakenOver
                                              ? std::vector<std::string>{mine, "<p>first</p>", "<p>outside</p>"}
                                              : std::vector<std::string>{mine, "<p>outside</p>"};
    EXPECT_EQ(Versions(name), kept);
    EXPECT_EQ(SharingThePage(name), std::vector<std::string>{});
  }
}

// What the page file holds must be the noted bytes for it to be linked: a
// note its file no longer matches (by identity, or by bytes under the same
// identity), a page with a block-editor region, are kept by a copy of the
// bytes given.
TEST_F(NotedKeepTest, OnlyAFileHoldingTheNotedBytesIsLinked) {
  const std::string region = EditorPage("r1", false);
  const struct {
    const char* what;
    std::string on_disk;
    std::string noted;
    bool touch;  // times set anew after the identity is taken
    bool linked;
  } cases[] = {
      {"as noted", "<p>same</p>", "<p>same</p>", false, true},
      {"other bytes, same size and identity", "<p>disk</p>", "<p>note</p>", false, false},
      {"touched since", "<p>same</p>", "<p>same</p>", true, false},
      {"a region", region, region, false, false},
  };
  int serial = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = fmt::format("k{}.html", ++serial);
    Put(name, c.on_disk);
    auto id = base::RegularFileIdentity(Path(name));
    ASSERT_TRUE(id);
    if (c.touch) {
      ::usleep(20000);
      ASSERT_EQ(::utimensat(AT_FDCWD, Path(name).c_str(), nullptr, 0), 0);
    }
    KeptPage kept = KeepNotedPage(site, served::BackupSiteName(name), Path(name), *id, c.noted);
    ASSERT_TRUE(kept.version);
    EXPECT_EQ(kept.shared.has_value(), c.linked);
    const bool same_file = StatOf(kept.version->Full).st_ino == StatOf(Path(name)).st_ino;
    EXPECT_EQ(same_file, c.linked);
    const std::string expect = served::MayHoldRegion(c.noted) ? served::SplitPage(c.noted).first : c.noted;
    EXPECT_EQ(base::ReadFile(kept.version->Full).value_or(""), expect);
    EXPECT_EQ(Read(name), c.on_disk);
  }
}

// A note whose identity tells every write is linked without its bytes read
// back; a change right after the link, its times set back or not, is still
// no reason to take the file for the noted bytes: they are copied, and the
// page keeps the change.
TEST_F(NotedKeepTest, ANoteThatTellsEveryWriteIsLinkedUnlessTheFileChangedAfterTheLink) {
  const struct {
    const char* what;
    std::function<void(const std::string& path)> after_link;
    bool linked;
  } cases[] = {
      {"unchanged", nullptr, true},
      {"written in place", [](const std::string& p) { ASSERT_TRUE(base::WriteFile(p, "<p>diff</p>")); }, false},
      {"written in place, its times set back",
       [](const std::string& p) { WriteInPlaceKeepingTimes(p, "<p>diff</p>"); }, false},
  };
  int serial = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = fmt::format("t{}.html", ++serial);
    Put(name, "<p>same</p>");
    auto id = base::RegularFileIdentity(Path(name));
    ASSERT_TRUE(id);
    std::function<void()> linked;
    if (c.after_link) linked = [&] { c.after_link(Path(name)); };
    KeptPage kept = KeepNotedPage(site, served::BackupSiteName(name), Path(name), *id, "<p>same</p>", linked,
                                  /*data_synced=*/false, /*plain=*/true, /*tells_writes=*/true);
    ASSERT_TRUE(kept.version);
    EXPECT_EQ(kept.shared.has_value(), c.linked);
    EXPECT_EQ(StatOf(kept.version->Full).st_ino == StatOf(Path(name)).st_ino, c.linked);
    EXPECT_EQ(base::ReadFile(kept.version->Full).value_or(""), "<p>same</p>");
    EXPECT_EQ(Read(name), c.linked ? "<p>same</p>" : "<p>diff</p>");
  }
}

}  // namespace
}  // namespace fernwick::commits
