#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "core/served/commits/commit_fixture.h"
#include "core/served/commits/commit_host.h"
#include "core/served/commits/lineage.h"
#include "core/served/storage/atomic_write.h"
#include "core/served/storage/clock.h"
#include "core/served/storage/page_split.h"
#include "core/served/storage/sidecars.h"
#include "core/served/storage/test_support.h"
#include "core/served/storage/version_files.h"
#include "core/shared/entity_tag/etag.h"
#include "lib/base/file_identity.h"
#include "lib/base/file_util.h"

namespace fernwick::commits {
namespace {

using testing::CommitFixture;
using testing::EditorPage;
using testing::ListPage;

class SaveLaneTest : public CommitFixture {
 protected:
  // What the swap took out is left beside the page only as its spare (the
  // next save's temporary, named for this process): a further save takes it
  // and leaves the one it swaps out under the same name.
  void ExpectOnlyTheSpareBeside(const std::string& name) {
    auto beside = [&] {
      std::vector<std::string> out;
      const auto listed = base::ListDir(site);
      EXPECT_TRUE(listed);
      if (listed)
        for (const auto& e : *listed)
          if (e.name != name && e.name != ".corvanta") out.push_back(e.name);
      return out;
    };
    const std::vector<std::string> left = beside();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(served::AtomicTempPid(left[0]), static_cast<long>(::getpid()));
    host->onCheckPass = nullptr;
    host->onBeforeWrite = nullptr;
    EXPECT_EQ(Save(name, "<p>after</p>").Outcome, "committed");
    EXPECT_EQ(Read(name), "<p>after</p>");
    EXPECT_EQ(beside(), left);
  }

  // (Once the save's version of its new bytes is kept too: these tests
  // look at the history's files themselves.)
  CommitResult Save(const std::string& name, const std::string& bytes) {
    auto req = Request("browser-save", name, bytes);
    auto res = host->Commit(&req);
    EXPECT_TRUE(res) << res.error().message();
    served::PackagePathLocks().AwaitTail(Path(name));
    return res.value_or(CommitResult{});
  }
};

TEST_F(SaveLaneTest, FirstSaveKeepsOneVersionAndTheSameBytesAddNone) {
  auto first = Save("page.html", "<p>one</p>");
  EXPECT_EQ(first.Outcome, "committed");
  EXPECT_EQ(first.Replaced, "");
  EXPECT_TRUE(first.HasFile);
  EXPECT_EQ(first.File, "<p>one</p>");
  EXPECT_EQ(first.Etag, specwire::Etag("<p>one</p>"));
  EXPECT_EQ(Versions("page.html"), std::vector<std::string>{"<p>one</p>"});

  auto again = Save("page.html", "<p>one</p>");
  EXPECT_EQ(again.Outcome, "committed");
  EXPECT_EQ(Versions("page.html").size(), 1u);
  EXPECT_FALSE(again.Replaced.empty());

  auto second = Save("page.html", "<p>two</p>");
  EXPECT_EQ(second.Replaced, again.Replaced);  // the replaced bytes were already kept
  EXPECT_EQ(Versions("page.html"), (std::vector<std::string>{"<p>two</p>", "<p>one</p>"}));

  // The receipt names the writer and the tag of what was written.
  const auto receipt = host->store().Etag(Path("page.html"));
  EXPECT_TRUE(receipt.found);
  EXPECT_EQ(receipt.Writer, "save");
  EXPECT_EQ(receipt.Etag, specwire::Etag("<p>two</p>"));
  EXPECT_EQ(receipt.MtimeNs, MtimeNs(Path("page.html")));
}

TEST_F(SaveLaneTest, OutsideChangesBeforeTheRenameAreKept) {
  Save("page.html", "<p>v0</p>");
  int changes = 0;
  host->onCheckPass = [&](int) { Put("page.html", "<p>outside " + std::to_string(++changes) + "</p>"); };
  // One more change lands after the check's last read, right before the swap.
  host->onBeforeWrite = [&](const std::string&, std::string_view) {
    Put("page.html", "<p>outside " + std::to_string(++changes) + "</p>");
  };
  auto res = Save("page.html", "<p>mine</p>");
  EXPECT_EQ(res.Outcome, "committed");
  EXPECT_EQ(changes, 6);
  EXPECT_EQ(Read("page.html"), "<p>mine</p>");
  const auto versions = Versions("page.html");
  const std::vector<std::string> want = {"<p>mine</p>",      "<p>outside 6</p>", "<p>outside 5</p>",
                                         "<p>outside 4</p>", "<p>outside 3</p>", "<p>outside 2</p>",
                                         "<p>outside 1</p>", "<p>v0</p>"};
  EXPECT_EQ(versions, want);
  ExpectOnlyTheSpareBeside("page.html");
}

// A change that lands after the check's last read and cannot be kept as a
// version (the page's history has a file in its way) is never written over:
// the save is refused, the page keeps the change, and no file of it is left
// beside to be written over by the next save.
TEST_F(SaveLaneTest, AChangeAfterTheCheckThatCannotBeKeptStaysThePage) {
  Save("page.html", "<p>v0</p>");
  host->onBeforeWrite = [&](const std::string&, std::string_view) {
    Put("page.html", "<p>outside</p>");
    ASSERT_TRUE(base::RemoveAll(site + "/.corvanta/versions/page"));
    ASSERT_TRUE(base::WriteFile(site + "/.corvanta/versions/page", "in the way"));
  };
  auto req = Request("browser-save", "page.html", "<p>mine</p>");
  auto res = host->Commit(&req);
  ASSERT_TRUE(res) << res.error().message();
  EXPECT_EQ(res->Outcome, "refused");
  EXPECT_EQ(res->Reason, "backup-failed");
  EXPECT_EQ(Read("page.html"), "<p>outside</p>");
  auto listed = base::ListDir(site);
  ASSERT_TRUE(listed);
  for (const auto& e : *listed) EXPECT_TRUE(e.name == "page.html" || e.name == ".corvanta") << e.name;
}

// A result says its stored bytes are the ones sent only when they are, so
// its callers may skip comparing them; with the writer's marks as without.
// (A page that may hold an address or a region is compared by the caller.)
TEST_F(SaveLaneTest, StoredAsSentOnlyWhenTheBytesAreTheOnesSent) {
  const struct {
    const char* what;
    std::string page;
    bool as_sent, as_sent_made_canonical;  // sent as it is; made canonical first
  } cases[] = {
      {"plain", "<!doctype html><html><body><p>plain</p></body></html>", true, true},
      {"a local runtime address",
       "<!doctype html><html><head><script src=\"http://localhost:1212/_/wispjs/1.32.1/wisp.js\"></script></head>"
       "<body></body></html>",
       false, true},
      {"an entity only", "<!doctype html><html><body><p>&#x41;</p></body></html>", false, false},
      {"a region", EditorPage("r1", false), false, false},
  };
  for (const auto& c : cases) {
    for (bool with_marks : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (with_marks ? ", marks given" : ""));
      auto req = Request(with_marks ? "browser-save" : "data-api", "page.html", c.page);
      PageMarks marks;
      if (with_marks) {
        req.Bytes = host->CanonicalForWrite(req.Bytes, &marks);
        if (!marks.addresses) req.Marks = marks;
      }
      const std::string sent = req.Bytes;
      auto res = host->Commit(&req);
      ASSERT_TRUE(res) << res.error().message();
      ASSERT_EQ(res->Outcome, "committed");
      EXPECT_EQ(res->StoredAsSent, with_marks ? c.as_sent_made_canonical : c.as_sent);
      if (res->StoredAsSent) { EXPECT_TRUE(res->Stored == sent && res->Content == sent); }
      EXPECT_EQ(Read("page.html"), res->Stored);
    }
  }
}

// A write in place after the check's last look, of the same size, is told
// from what the lane holds by its bytes alone.
TEST_F(SaveLaneTest, AnInPlaceChangeAfterTheLastCheckIsKept) {
  Save("page.html", "<p>v0</p>");
  host->onBeforeWrite = [&](const std::string&, std::string_view) {
    const int fd = ::open(Path("page.html").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "<p>v9</p>", 9, 0), 9);
    ::close(fd);
  };
  auto res = Save("page.html", "<p>mine</p>");
  EXPECT_EQ(res.Outcome, "committed");
  EXPECT_EQ(Read("page.html"), "<p>mine</p>");
  EXPECT_EQ(Versions("page.html"), (std::vector<std::string>{"<p>mine</p>", "<p>v9</p>", "<p>v0</p>"}));
  ExpectOnlyTheSpareBeside("page.html");
}

// Waits, once the page's temporary is written, until the file clock is two
// steps of its modification time past it: the page is then placed with an
// identity that every later write changes.
void WaitPastTheTemporarysWrite(const std::string& site) {
  const auto listed = base::ListDir(site);
  ASSERT_TRUE(listed);
  for (const auto& e : *listed) {
    if (!e.name.ends_with(".tmp")) continue;
    struct stat st {};
    ASSERT_EQ(::stat((site + "/" + e.name).c_str(), &st), 0);
    const int64_t mtime = int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
    while (base::FileClockNowNs() <= mtime + 2 * base::ChangeTimeStepNs(mtime)) ::usleep(1000);
  }
}

// A page its last save placed with such an identity is known by it up to
// the swap; a write in place after the check's last look is kept all the
// same, its times set back or not.
TEST_F(SaveLaneTest, AChangeAfterTheLastCheckOfAPageKnownByItsIdentityIsKept) {
  const struct {
    const char* page;
    bool times_set_back;
  } cases[] = {{"a.html", false}, {"b.html", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    host->onBeforeWrite = [&](const std::string&, std::string_view) { WaitPastTheTemporarysWrite(site); };
    Save(c.page, "<p>v0</p>");
    host->onBeforeWrite = [&](const std::string&, std::string_view) {
      struct stat st {};
      ASSERT_EQ(::stat(Path(c.page).c_str(), &st), 0);
      const int fd = ::open(Path(c.page).c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::pwrite(fd, "<p>v9</p>", 9, 0), 9);
      ::close(fd);
      const struct timespec times[2] = {st.st_atim, st.st_mtim};
      if (c.times_set_back) {
        ASSERT_EQ(::utimensat(AT_FDCWD, Path(c.page).c_str(), times, 0), 0);
      }
    };
    auto res = Save(c.page, "<p>mine</p>");
    EXPECT_EQ(res.Outcome, "committed");
    EXPECT_EQ(Read(c.page), "<p>mine</p>");
    EXPECT_EQ(Versions(c.page), (std::vector<std::string>{"<p>mine</p>", "<p>v9</p>", "<p>v0</p>"}));
  }
}

// The next save of a page takes what it replaces from the last save's note
// only while the page and the version holding it are untouched.
TEST_F(SaveLaneTest, WhatChangedSinceTheLastSaveIsStillKept) {
  // A write in place, same size, same inode.
  auto overwrite = [&](const std::string& bytes) {
    const int fd = ::open(Path("page.html").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  };
  const std::string folder = site + "/.corvanta/versions/page";
  struct Case {
    const char* what;
    std::function<void()> change;
    std::vector<std::string> want;  // the versions after the next save, newest first
  };
  const std::vector<Case> cases = {
      {"written in place", [&] { overwrite("<p>out</p>"); }, {"<p>new</p>", "<p>out</p>", "<p>old</p>"}},
      {"renamed over", [&] { Put("page.html", "<p>out</p>"); }, {"<p>new</p>", "<p>out</p>", "<p>old</p>"}},
      {"only touched",
       [&] {
         const struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, Path("page.html").c_str(), times, 0), 0);
       },
       {"<p>new</p>", "<p>old</p>"}},
      {"its version removed",
       [&] {
         for (const auto& v : served::ListVersions(folder)) ASSERT_EQ(::unlink(v.Full.c_str()), 0);
       },
       {"<p>new</p>", "<p>old</p>"}},
      {"its version rewritten",
       [&] {
         for (const auto& v : served::ListVersions(folder)) ASSERT_TRUE(base::WriteFile(v.Full, "<p>bad</p>"));
       },
       {"<p>new</p>", "<p>old</p>", "<p>bad</p>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(base::RemoveAll(site + "/.corvanta"));
    ::unlink(Path("page.html").c_str());
    Save("page.html", "<p>old</p>");
    ASSERT_EQ(Versions("page.html"), std::vector<std::string>{"<p>old</p>"});
    c.change();
    auto res = Save("page.html", "<p>new</p>");
    EXPECT_EQ(res.Outcome, "committed");
    EXPECT_EQ(Read("page.html"), "<p>new</p>");
    auto versions = Versions("page.html");
    std::sort(versions.begin() + 1, versions.end(), std::greater<>());
    EXPECT_EQ(versions, c.want);
  }
}

TEST_F(SaveLaneTest, FivePassesThenTheRename) {
  Save("page.html", "<p>v0</p>");
  int passes = 0;
  host->onCheckPass = [&](int pass) {
    passes = pass;
    Put("page.html", "<p>outside " + std::to_string(pass) + "</p>");
  };
  auto res = Save("page.html", "<p>mine</p>");
  EXPECT_EQ(res.Outcome, "committed");
  EXPECT_EQ(passes, 5);
  EXPECT_EQ(Read("page.html"), "<p>mine</p>");
  // v0, five outside changes, the new page.
  EXPECT_EQ(Versions("page.html").size(), 7u);
  EXPECT_EQ(Versions("page.html")[1], "<p>outside 5</p>");
}

TEST_F(SaveLaneTest, BeforeRenameErrorLeavesTheDocument) {
  Save("page.html", "<p>v0</p>");
  auto req = Request("browser-save", "page.html", "<p>never</p>");
  req.BeforeRename = [] { return base::Status(base::Fail("caller: not now")); };
  auto res = host->Commit(&req);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().message(), "caller: not now");
  EXPECT_EQ(Read("page.html"), "<p>v0</p>");
}

// The caller's work of the page's wait for the disk runs once, placed or
// not; the new bytes' version is named only when the page is placed, and a
// write given up leaves no version of them.
TEST_F(SaveLaneTest, SyncingRunsOnceAndOnlyAPlacedPageNamesItsVersion) {
  struct Case {
    const char* what;
    bool fail_rename;
    bool large;  // its side work starts at once rather than at the sync
  };
  const Case cases[] = {{"placed", false, false},
                        {"given up before the rename", true, false},
                        {"large, placed", false, true},
                        {"large, given up", true, true}};
  for (const auto& c : cases) {
    const std::string name = std::string(c.what).substr(0, 5) + (c.fail_rename ? "-given-up" : "-placed") + ".html";
    const std::string page = c.large ? "<p>" + std::string(kLargePageBytes, 'x') + "</p>" : "<p>new</p>";
    Save(name, "<p>v0</p>");
    auto req = Request("browser-save", name, page);
    int told = 0;  // run on the lane's side task, read once the commit is done
    req.Syncing = [&] { ++told; };
    req.BeforeRename = [&]() -> base::Status {
      if (c.fail_rename) return base::Fail("caller: not now");
      return base::Ok();
    };
    auto res = host->Commit(&req);
    EXPECT_EQ(res.has_value(), !c.fail_rename) << c.what;
    EXPECT_EQ(told, 1) << c.what;
    const std::vector<std::string> want =
        c.fail_rename ? std::vector<std::string>{"<p>v0</p>"} : std::vector<std::string>{page, "<p>v0</p>"};
    EXPECT_TRUE(Versions(name) == want) << c.what;
    EXPECT_TRUE(Read(name) == (c.fail_rename ? std::string("<p>v0</p>") : page)) << c.what;
    // No version temporary is left behind either way.
    auto listed = base::ListDir(site + "/.corvanta/versions/" + served::BackupSiteName(name));
    ASSERT_TRUE(listed) << c.what;
    for (const auto& e : *listed) EXPECT_FALSE(e.name.ends_with(".tmp")) << c.what << ": " << e.name;
  }
}

TEST_F(SaveLaneTest, UnprovedProgramWriteDroppingAnItemIsRefused) {
  const std::string before = ListPage("Groceries", {"Milk", "Bread"});
  Put("list.html", before);
  const std::string tree = served::testing::TreeState(site);
  auto req = Request("data-api", "list.html", ListPage("Groceries", {"Bread"}));
  req.Program = true;
  req.DataLossPrev = before;
  auto res = host->Commit(&req);
  ASSERT_TRUE(res) << res.error().message();
  EXPECT_EQ(res->Outcome, "refused");
  EXPECT_EQ(res->Reason, "read-required");
  ASSERT_TRUE(res->Refusal);
  EXPECT_EQ(res->Refusal->Status, 428);
  EXPECT_EQ(res->Refusal->Code, "read-required");
  EXPECT_TRUE(res->Refusal->Headers.empty());
  // Removing a whole item destroys no value inside the items kept.
  EXPECT_EQ(res->Refusal->Body,
            R"({"error":"Read first","message":"This write would remove data. Read the document first and send its etag as If-Match.","code":"read-required","etag":")" +
                specwire::Etag(before) + R"(","wouldRemove":{"items":1,"values":0,"paths":[]}})");
  EXPECT_EQ(served::testing::TreeState(site), tree);

  // Proving the read lets it through; so does a page save.
  req.IfMatch = specwire::Etag(before);
  res = host->Commit(&req);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->Outcome, "committed");
  ASSERT_EQ(hooks->guard.size(), 1u);
  EXPECT_TRUE(hooks->guard[0].ProvenReader);

  auto page = Request("browser-save", "list.html", ListPage("Groceries", {}));
  page.Program = false;
  page.DataLossPrev = ListPage("Groceries", {"Bread"});
  EXPECT_EQ(host->Commit(&page).value().Outcome, "committed");
}

TEST_F(SaveLaneTest, StaleBlockEditorCopiesAreRefused) {
  EXPECT_EQ(Save("doc.html", EditorPage("r1", true)).Outcome, "committed");
  EXPECT_EQ(Save("doc.html", EditorPage("r2", true, "later")).Outcome, "committed");
  const std::string tree = served::testing::TreeState(site);
  auto stale = Save("doc.html", EditorPage("r1", false));
  EXPECT_EQ(stale.Outcome, "refused");
  EXPECT_EQ(stale.Reason, "stale-blockeditor-lineage");
  EXPECT_FALSE(stale.Refusal);
  EXPECT_EQ(served::testing::TreeState(site), tree);
  // The revision on disk, or a page carrying its live script, is not stale.
  EXPECT_FALSE(StalePageLineage(site, "doc.html", EditorPage("r2", false)));
  EXPECT_FALSE(StalePageLineage(site, "doc.html", EditorPage("r1", true)));
  // What the live-room service rebases a stale copy with: the versions of
  // its revision, named and whole.
  const auto versions = RebaseVersions(site, "doc.html", EditorPage("r1", false));
  ASSERT_FALSE(versions.empty());
  for (const auto& v : versions) {
    EXPECT_EQ(served::PageRevOf(v.bytes), "r1") << v.name;
    EXPECT_EQ(*base::ReadFile(site + "/.corvanta/versions/doc/" + v.name), v.bytes);
  }
  EXPECT_TRUE(RebaseVersions(site, "doc.html", EditorPage("r2", false)).empty());
  // Bytes the service admitted are its rebase: no lineage refusal.
  auto admitted = Request("browser-save", "doc.html", EditorPage("r1", false));
  admitted.Admitted = true;
  EXPECT_EQ(host->Commit(&admitted).value().Outcome, "committed");
}

TEST_F(SaveLaneTest, LineageLooksAtTheFiftyNewestVersions) {
  EXPECT_EQ(Save("doc.html", EditorPage("r1", true)).Outcome, "committed");
  EXPECT_EQ(Save("doc.html", EditorPage("r2", true, "later")).Outcome, "committed");
  // 49 more versions without r1 leave it the 51st.
  int64_t now = served::SystemClock().now_ms() + 1000;
  const served::Clock clock = served::testing::FixedClock(&now, 0);
  for (int i = 0; i < 49; ++i, now += 1000)
    ASSERT_TRUE(served::CreateBackup(site, "doc", EditorPage("x" + std::to_string(i), false), nullptr, clock));
  ASSERT_EQ(NewestVersionFiles(site, "doc.html").size(), 51u);
  auto res = Save("doc.html", EditorPage("r1", false));
  EXPECT_EQ(res.Outcome, "committed");
  EXPECT_EQ(Read("doc.html"), EditorPage("r1", false));
}

TEST_F(SaveLaneTest, ATenthVersionBackIsStillStale) {
  EXPECT_EQ(Save("doc.html", EditorPage("r1", true)).Outcome, "committed");
  EXPECT_EQ(Save("doc.html", EditorPage("r2", true, "later")).Outcome, "committed");
  int64_t now = served::SystemClock().now_ms() + 1000;
  const served::Clock clock = served::testing::FixedClock(&now, 0);
  for (int i = 0; i < 48; ++i, now += 1000)
    ASSERT_TRUE(served::CreateBackup(site, "doc", EditorPage("x" + std::to_string(i), false), nullptr, clock));
  ASSERT_EQ(NewestVersionFiles(site, "doc.html").size(), 50u);
  EXPECT_EQ(Save("doc.html", EditorPage("r1", false)).Reason, "stale-blockeditor-lineage");
}

TEST_F(SaveLaneTest, DataWriteNoticesAndGuardRequest) {
  Put("list.html", ListPage("A", {"x"}));
  auto req = Request("data-api", "list.html", ListPage("B", {"x"}));
  req.DataLossPrev = ListPage("A", {"x"});
  auto res = host->Commit(&req);
  ASSERT_TRUE(res);
  ASSERT_EQ(hooks->notes.size(), 1u);
  EXPECT_EQ(hooks->notes[0].Msg, "list.html was updated through the data API");
  EXPECT_EQ(hooks->notes[0].Data.Sender, "data-api");
  EXPECT_EQ(hooks->notes[0].Data.Etag, res->Etag);
  EXPECT_TRUE(hooks->notes[0].Data.HasHTML);
  EXPECT_EQ(hooks->broadcasts, std::vector<std::string>{"data-api"});
  ASSERT_EQ(hooks->guard.size(), 1u);
  EXPECT_TRUE(hooks->guard[0].FromPage);
  EXPECT_EQ(hooks->guard[0].PrevContent, req.DataLossPrev);
}

// A save leaves the data sidecar to the page's first read: the one made of
// the page before is stale, and the read answers the saved data.
TEST_F(SaveLaneTest, TheSidecarIsLeftToTheFirstRead) {
  const std::string before = ListPage("A", {"x"});
  const std::string after = ListPage("B", {"x"});
  Put("list.html", before);
  served::WriteAPISidecar(site, "list.html", before);
  ASSERT_TRUE(served::ReadFreshSidecar(site, "list.html", 0, specwire::Etag(before)));
  auto saved = Save("list.html", after);
  ASSERT_EQ(saved.Outcome, "committed");
  EXPECT_FALSE(served::ReadFreshSidecar(site, "list.html", 0, saved.Etag));
  auto data = served::ReadAPIData(site, "list.html", static_cast<double>(MtimeNs(Path("list.html")).value_or(0)) / 1e6, Read("list.html"));
  ASSERT_TRUE(data && *data);
  EXPECT_NE((*data)->find("\"B\""), std::string::npos);
  EXPECT_EQ(served::ReadFreshSidecar(site, "list.html", 0, saved.Etag), **data);
  // A page saved without data loses its sidecar.
  ASSERT_EQ(Save("list.html", "<p>no data</p>").Outcome, "committed");
  EXPECT_FALSE(base::Exists(site + "/.corvanta/api-v2/list.html.json"));
}

}  // namespace
}  // namespace fernwick::commits
