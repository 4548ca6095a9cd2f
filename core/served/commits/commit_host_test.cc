#include "core/served/commits/commit_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "core/served/commits/commit_errors.h"
#include "core/served/commits/commit_fixture.h"
#include "core/served/storage/paths.h"
#include "core/served/storage/test_support.h"
#include "core/shared/entity_tag/etag.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::commits {
namespace {

using testing::CommitFixture;
using testing::ListPage;

class CommitHostTest : public CommitFixture {};

TEST_F(CommitHostTest, KindsWithoutLaneOrUnknownFail) {
  auto workspace = Request("workspace", "a.html", "x");
  auto res = host->Commit(&workspace);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().message(), "commits: Document write kind workspace is not migrated yet");

  auto unknown = Request("teleport", "a.html", "x");
  res = host->Commit(&unknown);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().message(), "commits: Unknown document write kind: teleport");

  res = host->Commit(nullptr);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().message(), "commits: Unknown document write kind: <nil>");

  auto hooked = Request("browser-save", "a.html", "x");
  hooked.Hooks = true;
  res = host->Commit(&hooked);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().message(), "commits: hooks ended in M16");
  EXPECT_FALSE(base::Exists(Path("a.html")));
}

TEST_F(CommitHostTest, FailedPreconditionsWriteNothing) {
  Put("there.html", "<p>old</p>");
  struct Case {
    const char* name;
    const char* type;
    std::string value;
  } cases[] = {
      {"there.html", "absent", ""},
      {"missing.html", "checksum", specwire::Etag("")},
      {"there.html", "checksum", specwire::Etag("<p>other</p>")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.type);
    const std::string before = served::testing::TreeState(site);
    auto req = Request("browser-save", c.name, "<p>new</p>");
    req.Expected = CommitExpectation{c.type, c.value};
    auto res = host->Commit(&req);
    ASSERT_TRUE(res) << res.error().message();
    EXPECT_EQ(res->Outcome, "refused");
    EXPECT_EQ(res->Reason, "changed");
    EXPECT_EQ(served::testing::TreeState(site), before);
  }

  auto odd = Request("browser-save", "there.html", "<p>new</p>");
  odd.Expected = CommitExpectation{"maybe", ""};
  auto res = host->Commit(&odd);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().message(), "commits: Unknown expected type: maybe");

  auto any = Request("browser-save", "fresh.html", "<p>new</p>");
  any.Expected = CommitExpectation{"any", ""};
  ASSERT_EQ(host->Commit(&any).value().Outcome, "committed");
  auto exact = Request("browser-save", "there.html", "<p>newer</p>");
  exact.Expected = CommitExpectation{"checksum", specwire::Etag("<p>old</p>")};
  ASSERT_EQ(host->Commit(&exact).value().Outcome, "committed");
  EXPECT_EQ(Read("there.html"), "<p>newer</p>");
}

TEST_F(CommitHostTest, FolderGoneRefusesEveryWrite) {
  const std::string path = Path("a.html");
  ASSERT_TRUE(base::RemoveAll(site));
  for (const char* kind : {"browser-save", "sync-download", "create", "restore"}) {
    auto req = Request(kind, "a.html", "<p>x</p>");
    auto res = host->CommitLocked(req, "save", "save", path);
    ASSERT_FALSE(res) << kind;
    EXPECT_EQ(res.error().message(), "This file has been moved or deleted. Please refresh the page.");
    EXPECT_TRUE(IsMovedOrDeleted(res.error()));
  }
  EXPECT_FALSE(base::Exists(site));
}

TEST_F(CommitHostTest, OnlyAnExactIfMatchProvesTheRead) {
  const std::string page = ListPage("Groceries", {"Milk", "Bread"});
  Put("list.html", page);
  const std::string tag = specwire::Etag(page);
  struct Case {
    std::string if_match;
    bool matched;
  } cases[] = {
      {"*", false},
      {"W/\"" + tag + "\"", false},
      {"\"" + tag + "\", \"0000000000000000\"", false},
      {"\"0000000000000000\"", false},
      {tag, true},
      {"\"" + tag + "\"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.if_match);
    Put("list.html", page);
    auto req = Request("data-api", "list.html", ListPage("Groceries", {"Milk", "Bread", "Eggs"}));
    req.IfMatch = c.if_match;
    req.IfMatched = !c.matched;  // the host decides, whatever the caller said
    hooks->guard.clear();
    auto res = host->Commit(&req);
    ASSERT_TRUE(res) << res.error().message();
    ASSERT_EQ(hooks->guard.size(), 1u);
    EXPECT_EQ(hooks->guard[0].IfMatched, std::optional<bool>(c.matched));
    EXPECT_EQ(hooks->guard[0].Prov, "external");
  }

  auto missing = Request("data-api", "none.html", page);
  missing.IfMatch = tag;
  hooks->guard.clear();
  ASSERT_TRUE(host->Commit(&missing));
  EXPECT_EQ(hooks->guard.at(0).IfMatched, std::optional<bool>(false));
}

TEST_F(CommitHostTest, FolderSyncFailureAfterTheRenameIsIndeterminate) {
  struct Case {
    int err;
    const char* code;
  } cases[] = {{EIO, "EIO"}, {ENOSPC, "ENOSPC"}, {EROFS, "EROFS"}, {ENOLINK, "after-rename"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    host->syncDir = [&](const std::string& dir) -> base::Status {
      return base::FailErrno("sync " + dir + " (input/output error, as some say)", c.err);
    };
    std::vector<CommitRecord> records;
    host->events = [&](const CommitRecord& r) {
      records.push_back(r);
      return std::string("cursor-1");
    };
    auto req = Request("browser-save", "a.html", std::string("<p>") + c.code + "</p>");
    auto res = host->Commit(&req);
    ASSERT_TRUE(res) << res.error().message();
    EXPECT_EQ(res->Outcome, "indeterminate");
    EXPECT_EQ(res->Reason, c.code);
    EXPECT_EQ(res->Cursor, "cursor-1");
    EXPECT_EQ(Read("a.html"), std::string("<p>") + c.code + "</p>");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Outcome, "indeterminate");
    EXPECT_EQ(records[0].OpID.size(), 16u);

    // Through CommitLocked the caller gets the error itself.
    auto locked = Request("browser-save", "a.html", "<p>locked</p>");
    auto err = host->CommitLocked(locked, "save", "save", Path("a.html"));
    ASSERT_FALSE(err);
    EXPECT_EQ(ErrorCode(err.error()), c.code);
  }
}

TEST_F(CommitHostTest, ReportsOnlyWithAnEventRing) {
  auto req = Request("browser-save", "a.html", "<p>a</p>");
  auto res = host->Commit(&req);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->Cursor, "");

  std::vector<CommitRecord> records;
  host->events = [&](const CommitRecord& r) {
    records.push_back(r);
    return "c" + std::to_string(records.size());
  };
  auto sync = Request("sync-download", "b.html", "<p>b</p>");
  sync.OpID = "op-7";
  res = host->Commit(&sync);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->Cursor, "c1");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].OpID, "op-7");
  EXPECT_EQ(records[0].RootID, host->root_id());
  EXPECT_EQ(records[0].Kind, "sync-download");
  EXPECT_EQ(records[0].Name, "b.html");
  EXPECT_EQ(records[0].Checksum, specwire::Etag("<p>b</p>"));
}

TEST_F(CommitHostTest, BookkeepingPathsAreRefused) {
  auto req = Request("browser-save", ".corvanta/versions/x.html", "<p>x</p>");
  auto res = host->Commit(&req);
  ASSERT_FALSE(res);
  EXPECT_EQ(served::PathErrorStatus(res.error()), 403);
}

TEST_F(CommitHostTest, CreateOverAFileKeepsItAsAVersion) {
  std::vector<std::string> created;
  host->onCreate = [&](const std::string&, const std::string& name) { created.push_back(name); };
  Put("page.html", "<p>mine</p>");
  auto req = Request("create", "page.html", "<p>created</p>");
  auto res = host->Commit(&req);
  ASSERT_TRUE(res) << res.error().message();
  EXPECT_EQ(res->Outcome, "committed");
  EXPECT_EQ(res->Etag, specwire::Etag("<p>created</p>"));
  EXPECT_TRUE(res->HasChecksum);
  EXPECT_EQ(Read("page.html"), "<p>created</p>");
  EXPECT_EQ(Versions("page.html"), std::vector<std::string>{"<p>mine</p>"});
  EXPECT_EQ(created, std::vector<std::string>{"page.html"});

  // Another file keeps its bytes under its own extension; no onCreate.
  Put("data/pic.png", "PNG1");
  auto file = Request("create", "data/pic.png", "PNG2");
  file.Text = false;
  ASSERT_EQ(host->Commit(&file).value().Outcome, "committed");
  auto kept = served::ListVersions(site + "/.corvanta/versions/data/pic");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0].Name.ends_with(".png"));
  EXPECT_EQ(base::ReadFile(kept[0].Full).value(), "PNG1");
  EXPECT_EQ(created.size(), 1u);

  // A creation that cannot keep what it would replace writes nothing.
  Put("blocked.html", "<p>keep me</p>");
  ASSERT_TRUE(base::MkdirAll(site + "/.corvanta/versions", 0755));
  Put(".corvanta/versions/blocked", "a file where the history folder belongs");
  auto blocked = Request("create", "blocked.html", "<p>over</p>");
  res = host->Commit(&blocked);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->Outcome, "refused");
  EXPECT_EQ(res->Reason, "backup-failed");
  EXPECT_EQ(Read("blocked.html"), "<p>keep me</p>");
}

TEST_F(CommitHostTest, SyncDownloadLandsByteForByte) {
  const std::string bytes = std::string("<p>from the hosted copy\r\n\0 kept</p>", 36);
  Put("doc.html", "<p>before</p>");
  auto req = Request("sync-download", "doc.html", bytes);
  req.ModifiedAt = 1700000000123;
  auto res = host->Commit(&req);
  ASSERT_TRUE(res) << res.error().message();
  EXPECT_EQ(res->Outcome, "committed");
  EXPECT_EQ(Read("doc.html"), bytes);
  EXPECT_EQ(res->Checksum, specwire::Etag(bytes));
  EXPECT_EQ(res->Stored, bytes);
  EXPECT_EQ(MtimeNs(Path("doc.html")), std::optional<int64_t>(1700000000123000000));
  EXPECT_EQ(Versions("doc.html"), std::vector<std::string>{"<p>before</p>"});
  ASSERT_EQ(hooks->guard.size(), 1u);
  EXPECT_EQ(hooks->guard[0].PrevContent, std::optional<std::string>("<p>before</p>"));
  EXPECT_EQ(hooks->guard[0].Prov, "external");
  EXPECT_FALSE(hooks->guard[0].IfMatched.has_value());

  auto fresh = Request("sync-download", "new.html", "<p>new</p>");
  ASSERT_TRUE(host->Commit(&fresh));
  EXPECT_TRUE(Versions("new.html").empty());
  EXPECT_FALSE(hooks->guard.at(1).PrevContent.has_value());
}

TEST_F(CommitHostTest, RestoresKeepWhatTheyReplace) {
  Put("doc.html", "<p>current</p>");
  for (const char* kind : {"restore", "guard-restore"}) {
    SCOPED_TRACE(kind);
    Put("doc.html", std::string("<p>current ") + kind + "</p>");
    auto req = Request(kind, "doc.html", "<html savetoken=\"t1\"><p>earlier</p></html>");
    auto res = host->Commit(&req);
    ASSERT_TRUE(res) << res.error().message();
    EXPECT_EQ(res->Outcome, "committed");
    EXPECT_EQ(Read("doc.html"), "<html><p>earlier</p></html>");
    const auto versions = Versions("doc.html");
    ASSERT_GE(versions.size(), 2u);
    EXPECT_EQ(versions[0], "<html><p>earlier</p></html>");
    EXPECT_EQ(versions[1], std::string("<p>current ") + kind + "</p>");
  }

  // With Safety the current page is kept too; a blocked history refuses.
  Put("blocked.html", "<p>keep me</p>");
  Put(".corvanta/versions/blocked", "a file where the history folder belongs");
  for (bool safety : {false, true}) {
    auto req = Request("restore", "blocked.html", "<p>earlier</p>");
    req.Safety = safety;
    auto res = host->Commit(&req);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->Outcome, "refused");
    EXPECT_EQ(res->Reason, "backup-failed");
    EXPECT_EQ(Read("blocked.html"), "<p>keep me</p>");
  }
}

// A save's temporary is made ahead of its write; a save refused before it
// writes leaves none behind, one that writes leaves only its page.
TEST_F(CommitHostTest, ASaveLeavesNoTemporaryBehind) {
  auto names = [&] {
    std::vector<std::string> out;
    const auto listed = base::ListDir(site);
    EXPECT_TRUE(listed);
    if (listed)
      for (const auto& e : *listed) out.push_back(e.name);
    std::sort(out.begin(), out.end());
    return out;
  };
  Put("blocked.html", "<p>keep me</p>");
  Put(".corvanta/versions/blocked", "a file where the history folder belongs");
  const auto before = names();
  auto refused = Request("browser-save", "blocked.html", "<p>over</p>");
  auto res = host->Commit(&refused);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->Reason, "backup-failed");
  EXPECT_EQ(names(), before);
  EXPECT_EQ(Read("blocked.html"), "<p>keep me</p>");

  auto saved = Request("browser-save", "page.html", "<p>saved</p>");
  res = host->Commit(&saved);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->Outcome, "committed");
  auto after = before;
  after.push_back("page.html");
  std::sort(after.begin(), after.end());
  EXPECT_EQ(names(), after);
}

TEST_F(CommitHostTest, ErrnoCodesComeFromTheErrorNumber) {
  struct Case {
    int err;
    const char* code;
  } cases[] = {{EACCES, "EACCES"}, {EIO, "EIO"},     {EROFS, "EROFS"},
               {ENOSPC, "ENOSPC"}, {EPERM, "EPERM"}, {ENOENT, "after-rename"}};
  for (const auto& c : cases) {
    const base::Error e = base::Error::FromErrno("anything", c.err);
    EXPECT_EQ(ErrnoCode(&e), c.code);
  }
  const base::Error text_only("input/output error");
  EXPECT_EQ(ErrnoCode(&text_only), "after-rename");
  EXPECT_EQ(ErrnoCode(nullptr), "after-rename");
  EXPECT_EQ(ErrorCode(Indeterminate(base::Error::FromErrno("x", EIO), "EIO")), "EIO");
  EXPECT_EQ(ErrorCode(base::Error("plain")), "");
}

TEST(TailwindName, FirstMatchingHref) {
  const std::pair<const char*, const char*> cases[] = {
      {R"(<link rel="stylesheet" href="/tailwindcss/app.css?v=3">)", "app"},
      {R"(<link HREF = '/tailwindcss/site/main.css'>)", "site/main"},
      {R"(<link href="http://localhost:4000/tailwindcss/x.css#y">)", "x"},
      {R"(<link href="/tailwindcss.css">)", ""},
      {R"(<a data-href="/tailwindcss/no.css"></a>)", ""},
      {R"(<a href="/other.css"><link href="/tailwindcss/second.css">)", "second"},
  };
  for (const auto& [page, name] : cases) EXPECT_EQ(TailwindCSSName(page), name) << page;
}

}  // namespace
}  // namespace fernwick::commits
