#include "core/program/trusted/kept_tokens_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/system/paths/path_rules.h"
#include "lib/base/crypto.h"
#include "lib/base/file_util.h"

namespace fernwick::flows {
namespace {

TEST(KeptTokensFile, DaysAndFreshness) {
  EXPECT_EQ(DayString(0), "1970-01-01");
  EXPECT_EQ(DayOf(86399), 0);
  EXPECT_EQ(DayOf(86400), 1);
  EXPECT_EQ(DayOf(-1), -1);
  const int64_t today = *ParseDay("2026-12-17");
  EXPECT_EQ(DayString(today), "2026-12-17");
  for (const char* bad : {"2026-12-1", "2026-13-01", "2026-02-30", "2026/12/17", "20261217xx", ""}) {
    EXPECT_FALSE(ParseDay(bad)) << bad;
  }
  EXPECT_TRUE(Fresh(DayString(today - 30), today));
  EXPECT_FALSE(Fresh(DayString(today - 31), today));
  EXPECT_FALSE(Fresh("not a day", today));
}

TEST(KeptTokensFile, EncodesInTheFileOrderAndReadsBack) {
  KeptRecord r{.port = 4545};
  r.sites.push_back(KeptSite{.key = "/h/notes/a.html",
                             .slug = "calm-otter",
                             .anchor = "/h/notes",
                             .files = {{"/h/notes/a.html", 1, "tok", "", "2026-12-17"}},
                             .granted_roots = {"/h/lib"},
                             .grant_identities = {{"/h/lib", "1:2"}}});
  const std::string text = EncodeKept(r);
  EXPECT_EQ(text,
            "{\"schema\":1,\"port\":4545,\"sites\":[{\"key\":\"/h/notes/a.html\",\"slug\":\"calm-otter\","
            "\"anchor\":\"/h/notes\",\"trusted\":false,\"files\":[{\"path\":\"/h/notes/a.html\",\"via\":1,"
            "\"token\":\"tok\",\"used\":\"2026-12-17\"}],\"grantedRoots\":[\"/h/lib\"],"
            "\"grantIdentities\":{\"/h/lib\":\"1:2\"}}]}");
  auto back = DecodeKept(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->port, 4545);
  ASSERT_EQ(back->sites.size(), 1u);
  EXPECT_EQ(back->sites[0], r.sites[0]);
  EXPECT_EQ(EncodeKept(KeptRecord{.port = 1}), "{\"schema\":1,\"port\":1,\"sites\":[]}");
  EXPECT_FALSE(DecodeKept("{\"sites\":[]}"));
  EXPECT_FALSE(DecodeKept("[1]"));
}

TEST(KeptTokensFile, TheCapDropsTheOldestAndLaterEntriesOfTheSameDayFirst) {
  const int64_t today = *ParseDay("2026-12-17");
  std::vector<KeptSite> sites(2);
  sites[0].key = "a";
  sites[1].key = "b";
  // 1,001 entries on different days: the oldest (in site b) goes.
  for (int i = 0; i < 1000; i++) sites[0].files.push_back({"a" + std::to_string(i), 1, "t", "", DayString(today - i)});
  sites[1].files.push_back({"old", 1, "t", "", DayString(today - 5000)});
  CapKeptFiles(sites);
  ASSERT_EQ(sites.size(), 1u) << "a site left without entries disappears";
  EXPECT_EQ(sites[0].files.size(), 1000u);

  // Same day everywhere: the later ones in order go.
  std::vector<KeptSite> same(2);
  for (int i = 0; i < 3; i++) same[0].files.push_back({"a" + std::to_string(i), 1, "t", "", DayString(today)});
  for (int i = 0; i < 3; i++) same[1].files.push_back({"b" + std::to_string(i), 1, "t", "", DayString(today)});
  CapKeptFiles(same, 4);
  ASSERT_EQ(same.size(), 2u);
  EXPECT_EQ(same[0].files.size(), 3u);
  ASSERT_EQ(same[1].files.size(), 1u);
  EXPECT_EQ(same[1].files[0].path, "b0");
}

TEST(KeptTokensFile, ServedFolderPagesReadBackAndShareTheCap) {
  KeptRecord r{.port = 1212};
  r.folders.push_back(KeptFolder{.id = "a1",
                                 .name = "notes",
                                 .path = "/h/notes",
                                 .pages = {{"b.html", "tb", {"a.html", "x/a.html"}, "2026-12-17"},
                                           {"c.html", "tc", {}, "2026-12-16"}}});
  const std::string text = EncodeKept(r);
  EXPECT_EQ(text,
            "{\"schema\":1,\"port\":1212,\"sites\":[],\"folders\":[{\"id\":\"a1\",\"name\":\"notes\","
            "\"path\":\"/h/notes\",\"pages\":[{\"path\":\"b.html\",\"token\":\"tb\",\"prev\":[\"a.html\","
            "\"x/a.html\"],\"used\":\"2026-12-17\"},{\"path\":\"c.html\",\"token\":\"tc\","
            "\"used\":\"2026-12-16\"}]}]}");
  auto back = DecodeKept(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->folders, r.folders);
  EXPECT_FALSE(DecodeKept(R"({"schema":1,"sites":[],"folders":[{"name":"n","path":"/p"}]})"));

  // Files first, then pages: on the same day the pages go first.
  const int64_t today = *ParseDay("2026-12-17");
  std::vector<KeptSite> sites(1);
  for (int i = 0; i < 3; i++) sites[0].files.push_back({"f" + std::to_string(i), 1, "t", "", DayString(today)});
  std::vector<KeptFolder> folders(2);
  folders[0].pages.push_back({"p0", "t", {}, DayString(today)});
  folders[0].pages.push_back({"old", "t", {}, DayString(today - 9)});
  folders[1].pages.push_back({"q0", "t", {}, DayString(today - 9)});
  CapKeptFiles(sites, folders, 4);
  EXPECT_EQ(sites[0].files.size(), 3u);
  ASSERT_EQ(folders.size(), 1u) << "a folder left without pages disappears";
  ASSERT_EQ(folders[0].pages.size(), 1u);
  EXPECT_EQ(folders[0].pages[0].path, "p0");
  CapKeptFiles(sites, folders, 2);
  EXPECT_TRUE(folders.empty());
  EXPECT_EQ(sites[0].files.size(), 2u);
}

TEST(KeptTokensFile, ReadAccessIDs) {
  std::string data = std::string("/h/notes") + '\0' + "/h/lib";
  EXPECT_EQ(ReadAccessID("/h/notes", "/h/lib"), base::Sha256Hex(data).substr(0, 16));
  EXPECT_NE(ReadAccessID("/h/notes", "/h/lib"), ReadAccessID("/h/other", "/h/lib"));
}

TEST(KeptTokensFile, ForgettingGrantsByIdOrFolderEditsOnlyTheSelectedRoots) {
  std::map<std::string, KeptSite> kept;
  for (const char* key : {"/h/a/one.html", "/h/b/two.html"}) {
    kept[key] = KeptSite{.key = key,
                         .granted_roots = {"/h/lib", "/h/data"},
                         .grant_identities = {{"/h/lib", "id-lib"}, {"/h/data", "id-data"}}};
  }
  const std::string id = ReadAccessID("/h/a/one.html", "/h/lib");
  auto by_id = [&](const std::string& key, const std::string& root) { return ReadAccessID(key, root) == id; };
  EXPECT_TRUE(ForgetKeptGrantsWhere(kept, by_id));
  EXPECT_EQ(kept["/h/a/one.html"].granted_roots, std::vector<std::string>{"/h/data"});
  EXPECT_EQ(kept["/h/a/one.html"].grant_identities, (std::map<std::string, std::string>{{"/h/data", "id-data"}}));
  EXPECT_EQ(kept["/h/b/two.html"].granted_roots.size(), 2u);
  EXPECT_FALSE(ForgetKeptGrantsWhere(kept, by_id)) << "nothing left to drop";
  // By folder: the same folder, however the path is spelled, at every site.
  auto by_folder = [](const std::string&, const std::string& root) { return pathrel::SamePath(root, "/h/data/"); };
  EXPECT_TRUE(ForgetKeptGrantsWhere(kept, by_folder));
  EXPECT_TRUE(kept["/h/a/one.html"].granted_roots.empty());
  EXPECT_EQ(kept["/h/b/two.html"].granted_roots, std::vector<std::string>{"/h/lib"});
}

TEST(KeptTokensFile, APrivateWriteTriesTheMoveFiveTimes) {
  base::ScopedTempDir dir;
  const std::string path = dir.Sub("save-tokens.json");
  ASSERT_TRUE(base::WriteFile(path, "old", 0644));
  struct Case {
    int refusals;
    bool written;
  };
  for (Case c : {Case{0, true}, Case{4, true}, Case{5, false}}) {
    SCOPED_TRACE(c.refusals);
    int moves = 0;
    std::vector<int64_t> waits;
    PrivateWriteHooks hooks{
        .fault = [&](base::WriteStep step) -> base::Status {
          if (step != base::WriteStep::kRename || ++moves > c.refusals) return base::Ok();
          return base::Fail("busy");
        },
        .sleep = [&](std::chrono::milliseconds ms) { waits.push_back(ms.count()); },
    };
    base::Status st = WritePrivateFile(path, "new", hooks);
    EXPECT_EQ(st.has_value(), c.written);
    EXPECT_EQ(*base::ReadFile(path), c.written ? "new" : "old");
    std::vector<int64_t> want = {5, 15, 40, 100};
    want.resize(std::min<size_t>(c.refusals, 4));
    EXPECT_EQ(waits, want);
    // Only the target is left in the folder, owner-only once written.
    EXPECT_EQ(base::ListDir(dir.path())->size(), 1u);
    if (c.written) {
      EXPECT_EQ(base::Stat(path)->perm(), 0600u);
    }
    ASSERT_TRUE(base::WriteFile(path, "old", 0644));
  }
}

TEST(KeptTokensFile, APrivateWriteOfWhatTheFileHoldsWritesNothing) {
  base::ScopedTempDir dir;
  const std::string path = dir.Sub("save-tokens.json");
  struct Case {
    const char* what;
    std::string before;
    mode_t mode;
    bool rewritten;
  } cases[] = {
      {"the same bytes, owner-only", "same", 0600, false},
      {"the same bytes, readable by others", "same", 0644, true},
      {"other bytes of the same length", "diff", 0600, true},
      {"a longer file starting with the bytes", "same and more", 0600, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(base::WriteFile(path, c.before, 0600));
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    const uint64_t ino = base::Lstat(path)->ino;
    ASSERT_TRUE(WritePrivateFile(path, "same"));
    EXPECT_EQ(*base::ReadFile(path), "same");
    EXPECT_EQ(base::Stat(path)->perm(), 0600u);
    // Every write goes through a new file moved into place.
    EXPECT_EQ(base::Lstat(path)->ino != ino, c.rewritten);
    ASSERT_TRUE(base::Remove(path));
  }
}

}  // namespace
}  // namespace fernwick::flows
