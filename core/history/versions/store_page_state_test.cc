// The block-editor page-state file of a history: preparing, settling and
// looking up records on disk, files that must be ignored, and a restart.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/history/admission/page_state.h"
#include "core/history/versions/keys.h"
#include "core/history/versions/store.h"
#include "core/history/versions/test_support.h"

namespace fernwick::versions {
namespace {

using pageadmission::EncodePageStateFile;
using pageadmission::kPageStateFileName;
using pageadmission::MakePageStateRecord;
using pageadmission::PageStateFile;
using pageadmission::PageStateRecord;
using pageadmission::ParsePageStateFile;
using testing::PathExists;
using testing::ReadFileText;
using testing::StoreFixture;
using testing::WriteFileText;

const std::string kGenA(32, 'a');
const std::string kGenB(32, 'b');

// A block-editor page; with a revision when rev is not empty.
std::string EditorPage(const std::string& text, const std::string& rev = "") {
  const std::string rev_attr = rev.empty() ? "" : " data-rev=\"" + rev + "\"";
  return "<!doctype html><html><body><article data-blockeditor" + rev_attr + "><p>" + text +
         "</p></article></body></html>";
}

PageStateRecord RecordFor(const std::string& bytes, const std::string& generation, const std::string& tag) {
  return MakePageStateRecord(Hash(bytes), generation, tag);
}

struct PageStateFixture : StoreFixture {
  std::string doc = Doc("notes.html");
  std::string key = Key(doc, "");

  // The page-state file's path (the history must exist).
  std::string StatePath() {
    auto folder = store->ExistingFolder(key, doc);
    EXPECT_TRUE(folder) << folder.error().message();
    return folder ? *folder + "/" + std::string(kPageStateFileName) : "";
  }
  PageStateFile OnDisk() { return ParsePageStateFile(ReadFileText(StatePath())); }
  std::optional<PageStateRecord> Lookup(const std::string& bytes) {
    auto r = store->PageStateFor(key, doc, Hash(bytes));
    EXPECT_TRUE(r) << r.error().message();
    return r ? *r : std::nullopt;
  }
  void Prepare(const std::string& disk, const PageStateRecord& rec) {
    auto st = store->PreparePageState(key, doc, disk.empty() ? "" : Hash(disk), rec);
    ASSERT_TRUE(st) << st.error().message();
  }
  void Settle(const std::string& written) {
    auto st = store->SettlePageState(key, doc, written);
    ASSERT_TRUE(st) << st.error().message();
  }
};

ino_t Inode(const std::string& path) {
  struct stat st;
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

// A block-editor save between publications prepares the page state of a
// history whose meta.json already names the page: the record is not written
// again (which would also drop the store's in-memory history), and what the
// store lists stays right. A moved page does get its record rewritten.
TEST(StorePageState, PreparingLeavesACurrentRecordAlone) {
  PageStateFixture f;
  for (int i = 0; i < 3; ++i) {
    const std::string page = EditorPage("v" + std::to_string(i), std::to_string(i + 1));
    f.Prepare(i == 0 ? "" : EditorPage("v" + std::to_string(i - 1), std::to_string(i)), RecordFor(page, kGenA, "<t>"));
    ASSERT_TRUE(f.store->Backup(f.key, f.doc, page).has_value());
    f.Settle(page);
    f.Advance(std::chrono::seconds(1));
  }
  const std::string meta = *f.store->ExistingFolder(f.key, f.doc) + "/meta.json";
  const ino_t before = Inode(meta);
  const std::string text = ReadFileText(meta);
  const std::string next = EditorPage("v3", "4");
  f.Prepare(EditorPage("v2", "3"), RecordFor(next, kGenA, "<t>"));
  EXPECT_EQ(Inode(meta), before);
  EXPECT_EQ(ReadFileText(meta), text);
  ASSERT_TRUE(f.store->Backup(f.key, f.doc, next).has_value());
  auto listed = f.store->List(f.key, f.doc);
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(listed->size(), 4u);
  auto newest = f.store->NewestHash(f.key, f.doc);
  ASSERT_TRUE(newest.has_value());
  EXPECT_EQ(*newest, Hash(next));

  // The same history bound to a new path: its record follows.
  const std::string moved = f.Doc("renamed.html");
  auto st = f.store->PreparePageState(f.key, moved, Hash(next), RecordFor(next, kGenA, "<t>"));
  ASSERT_TRUE(st) << st.error().message();
  auto folder = f.store->ExistingFolder(f.key, moved);
  ASSERT_TRUE(folder.has_value());
  auto m = ParseMeta(ReadFileText(*folder + "/meta.json"));
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->abs_path, moved);
}

TEST(StorePageState, PrepareWriteSettleAndRestart) {
  PageStateFixture f;
  const std::string v1 = EditorPage("one", "1"), v2 = EditorPage("two", "2");
  const PageStateRecord r1 = RecordFor(v1, kGenA, "{\"s\":1}");
  const PageStateRecord r2 = RecordFor(v2, kGenA, "{\"s\":2}");

  // The first save: nothing on disk yet, so the record waits as candidate.
  f.Prepare("", r1);
  EXPECT_EQ(f.OnDisk(), (PageStateFile{std::nullopt, r1}));
  EXPECT_EQ(f.Lookup(v1), r1);
  f.Settle(v1);
  EXPECT_EQ(f.OnDisk(), (PageStateFile{r1, std::nullopt}));
  // The file is compact JSON with the matching record only.
  EXPECT_EQ(ReadFileText(f.StatePath()), EncodePageStateFile(PageStateFile{r1, std::nullopt}));

  // The second save: between prepare and settle both bytes find a record.
  f.Prepare(v1, r2);
  EXPECT_EQ(f.OnDisk(), (PageStateFile{r1, r2}));
  EXPECT_EQ(f.Lookup(v1), r1);
  EXPECT_EQ(f.Lookup(v2), r2);
  f.Settle(v2);
  EXPECT_EQ(f.OnDisk(), (PageStateFile{r2, std::nullopt}));
  EXPECT_EQ(f.Lookup(v2), r2);
  EXPECT_EQ(f.Lookup(v1), std::nullopt);

  // Settling the same bytes again leaves the file as it is (not rewritten).
  const ino_t before = Inode(f.StatePath());
  f.Settle(v2);
  EXPECT_EQ(Inode(f.StatePath()), before);

  // A new store on the same folder reads the record back.
  f.Reopen();
  EXPECT_EQ(f.Lookup(v2), r2);
  EXPECT_EQ(f.Lookup(v1), std::nullopt);
}

TEST(StorePageState, FailedWriteKeepsCandidate) {
  PageStateFixture f;
  const std::string v1 = EditorPage("one", "1"), v2 = EditorPage("two", "2");
  const PageStateRecord r1 = RecordFor(v1, kGenA, "{\"s\":1}");
  const PageStateRecord r2 = RecordFor(v2, kGenA, "{\"s\":2}");
  f.Prepare("", r1);
  f.Settle(v1);
  f.Prepare(v1, r2);
  // The write of v2 failed: v1 is still on disk and still finds its record.
  EXPECT_EQ(f.Lookup(v1), r1);

  // Another writer puts bytes no record belongs to and without a revision:
  // the file stays as it is, candidate included.
  f.Settle(EditorPage("restored"));
  EXPECT_EQ(f.OnDisk(), (PageStateFile{r1, r2}));
  // A rewrite of v1 settles back to its record and drops the candidate.
  f.Settle(v1);
  EXPECT_EQ(f.OnDisk(), (PageStateFile{r1, std::nullopt}));

  // Bytes no record belongs to, with a block-editor revision, remove the
  // file; settling once more with the file gone is still success.
  f.Prepare(v1, r2);
  f.Settle(EditorPage("elsewhere", "9"));
  EXPECT_FALSE(PathExists(f.StatePath()));
  f.Settle(EditorPage("elsewhere", "9"));
  EXPECT_EQ(f.Lookup(v1), std::nullopt);
}

TEST(StorePageState, PrepareTransitions) {
  const std::string v1 = EditorPage("one", "1"), v2 = EditorPage("two", "2"), v3 = EditorPage("three", "3");
  const PageStateRecord m = RecordFor(v1, kGenA, "m");
  const PageStateRecord c = RecordFor(v2, kGenA, "c");
  const PageStateRecord n3 = RecordFor(v3, kGenB, "new");
  const PageStateRecord n1 = RecordFor(v1, kGenB, "same bytes");
  struct Case {
    const char* name;
    PageStateFile start;
    std::string disk;  // "" when the bytes on disk are unknown
    PageStateRecord rec;
    PageStateFile want;
  };
  const Case cases[] = {
      {"bytes unchanged", {m, c}, v1, n1, {n1, std::nullopt}},
      {"matching belongs to disk", {m, c}, v1, n3, {m, n3}},
      {"candidate belongs to disk", {m, c}, v2, n3, {c, n3}},
      {"neither belongs to disk", {m, c}, v3 + "x", n3, {std::nullopt, n3}},
      {"disk unknown", {m, c}, "", n3, {std::nullopt, n3}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    PageStateFixture f;
    ASSERT_TRUE(f.store->Folder(f.key, f.doc));
    WriteFileText(f.StatePath(), EncodePageStateFile(tc.start));
    f.Prepare(tc.disk, tc.rec);
    EXPECT_EQ(f.OnDisk(), tc.want);
  }
}

TEST(StorePageState, InvalidRecordRefusedBeforeDiskAccess) {
  PageStateFixture f;
  PageStateRecord bad = RecordFor("x", kGenA, "tag");
  bad.state_hash = Hash("another tag");
  auto st = f.store->PreparePageState(f.key, f.doc, "", bad);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), pageadmission::kInvalidPageState);
  EXPECT_FALSE(PathExists(f.VersionsDir()));
}

TEST(StorePageState, NoHistoryCreatesNothing) {
  PageStateFixture f;
  const std::string page = EditorPage("one", "1");
  // Without a versions folder, then with one holding another page's history.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto found = f.store->PageStateFor(f.key, f.doc, Hash(page));
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(*found, std::nullopt);
    auto settled = f.store->SettlePageState(f.key, f.doc, page);
    EXPECT_TRUE(settled) << settled.error().message();
    EXPECT_FALSE(f.store->ExistingFolder(f.key, f.doc));
    if (round == 0) {
      EXPECT_FALSE(PathExists(f.VersionsDir()));
      const std::string other = f.Doc("other.html");
      ASSERT_TRUE(f.store->Folder(Key(other, ""), other));
    }
  }
}

TEST(StorePageState, UnusableFilesReadAsEmpty) {
  const std::string v1 = EditorPage("one", "1"), v2 = EditorPage("two", "2");
  const PageStateRecord r1 = RecordFor(v1, kGenA, "{\"s\":1}");
  const PageStateRecord r2 = RecordFor(v2, kGenA, "{\"s\":2}");
  const std::string good = EncodePageStateFile(PageStateFile{r1, std::nullopt});
  struct Case {
    const char* name;
    void (*make)(const std::string& state, const std::string& elsewhere, const std::string& good);
  };
  const Case cases[] = {
      {"malformed", [](const std::string& p, const std::string&, const std::string& g) {
         WriteFileText(p, g.substr(0, g.size() - 1));
       }},
      {"version 2", [](const std::string& p, const std::string&, const std::string& g) {
         WriteFileText(p, "{\"version\":2" + g.substr(std::string("{\"version\":1").size()));
       }},
      {"symbolic link to a good file", [](const std::string& p, const std::string& e, const std::string& g) {
         WriteFileText(e, g);
         ASSERT_EQ(symlink(e.c_str(), p.c_str()), 0);
       }},
      {"named pipe", [](const std::string& p, const std::string&, const std::string&) {
         ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
       }},
      {"oversized", [](const std::string& p, const std::string&, const std::string& g) {
         // Good JSON padded with spaces to one byte over the limit.
         std::string padded = g;
         padded.resize(pageadmission::kPageStateFileMaxBytes + 1, ' ');
         WriteFileText(p, padded);
       }},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    PageStateFixture f;
    ASSERT_TRUE(f.store->Folder(f.key, f.doc));
    const std::string state = f.StatePath();
    const std::string elsewhere = f.tmp.Sub("elsewhere.json");
    tc.make(state, elsewhere, good);
    EXPECT_EQ(f.Lookup(v1), std::nullopt);
    // Preparation replaces the entry with a proper file; a linked file is
    // left untouched.
    f.Prepare(v1, r2);
    EXPECT_EQ(f.OnDisk(), (PageStateFile{std::nullopt, r2}));
    struct stat st;
    ASSERT_EQ(lstat(state.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    if (PathExists(elsewhere)) {
      EXPECT_EQ(ReadFileText(elsewhere), good);
    }
  }
}

TEST(StorePageState, RecordWithFileAtLimitIsRead) {
  PageStateFixture f;
  ASSERT_TRUE(f.store->Folder(f.key, f.doc));
  const std::string v1 = EditorPage("one", "1");
  const PageStateRecord r1 = RecordFor(v1, kGenA, "{\"s\":1}");
  std::string padded = EncodePageStateFile(PageStateFile{r1, std::nullopt});
  padded.resize(pageadmission::kPageStateFileMaxBytes, ' ');
  WriteFileText(f.StatePath(), padded);
  EXPECT_EQ(f.Lookup(v1), r1);
}

TEST(StorePageState, InvalidRecordInFileIsDroppedAlone) {
  PageStateFixture f;
  ASSERT_TRUE(f.store->Folder(f.key, f.doc));
  const std::string v1 = EditorPage("one", "1"), v2 = EditorPage("two", "2");
  const PageStateRecord r1 = RecordFor(v1, kGenA, "{\"s\":1}");
  PageStateRecord bad = RecordFor(v2, kGenA, "{\"s\":2}");
  bad.generation = std::string(32, 'A');
  WriteFileText(f.StatePath(), EncodePageStateFile(PageStateFile{r1, bad}));
  EXPECT_EQ(f.Lookup(v1), r1);
  EXPECT_EQ(f.Lookup(v2), std::nullopt);
}

}  // namespace
}  // namespace fernwick::versions

namespace fernwick::versions {
namespace {

TEST(StorePageState, LookupsFollowTheFileWhenItChanges) {
  PageStateFixture f;
  const std::string v1 = EditorPage("one", "1"), v2 = EditorPage("two", "2");
  const PageStateRecord r1 = RecordFor(v1, kGenA, "{\"s\":1}");
  const PageStateRecord r2 = RecordFor(v2, kGenB, "{\"s\":2}");
  f.Prepare("", r1);
  f.Settle(v1);
  // Looked up twice: the second answer comes from the kept parse.
  EXPECT_EQ(f.Lookup(v1), r1);
  EXPECT_EQ(f.Lookup(v1), r1);
  // Replaced behind the store's back (another inode, as any atomic write):
  // the next lookup reads the new file.
  const std::string path = f.StatePath();
  WriteFileText(path + ".new", EncodePageStateFile(PageStateFile{r2, std::nullopt}));
  ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
  EXPECT_EQ(f.Lookup(v1), std::nullopt);
  EXPECT_EQ(f.Lookup(v2), r2);
  // Rewritten in place with other bytes of the same size: the times differ.
  PageStateRecord r3 = RecordFor(v1, kGenB, "{\"s\":3}");
  const std::string same_size = EncodePageStateFile(PageStateFile{r3, std::nullopt});
  ASSERT_EQ(same_size.size(), EncodePageStateFile(PageStateFile{r2, std::nullopt}).size());
  usleep(20000);
  WriteFileText(path, same_size);
  EXPECT_EQ(f.Lookup(v1), r3);
  // Removed: no record.
  ASSERT_EQ(unlink(path.c_str()), 0);
  EXPECT_EQ(f.Lookup(v1), std::nullopt);
}

}  // namespace
}  // namespace fernwick::versions
