#include "core/history/loss_guard/state_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "lib/base/file_util.h"

namespace fernwick::dataguard {
namespace {

// A store whose every page lives in one folder; "gone" has no history yet.
struct Fixture {
  base::ScopedTempDir dir{"fw-guardstate-"};
  StateStore store{[this](std::string_view key, std::string_view) -> base::Result<std::string> {
    if (key == "gone") return base::Fail("versions: no version history for this file", "versions_no_history");
    return dir.path();
  }};
  std::string StateFile() const { return dir.Sub(kStateFileName); }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    auto entries = base::ListDir(dir.path());
    EXPECT_TRUE(entries);
    if (entries)
      for (const auto& e : *entries) out.push_back(e.name);
    std::sort(out.begin(), out.end());
    return out;
  }
};

State FullState() {
  State s;
  s.Base = Baseline{R"({"b":1,"a":[true,null,"x"]})", std::string(64, 'a'), 1700000000123};
  s.UIWorkPending = true;
  Event e;
  e.ID = "3f1c2a4e-8b7d-4c1a-9e2f-0a1b2c3d4e5f";
  e.RecoverableData = R"({"rows":["<b>&</b>"]})";
  e.HasRecoverCopy = true;
  e.FirstDetectedAt = 1700000000200;
  e.LastWriteAt = -5;
  e.Summary = {"script", 3, 1, 2, {"rows[0]", "title"}};
  e.Status = "pending";
  e.Reason = "wipe";
  e.Typed = {{"title", "d1", "Hel", 7, ""}};
  s.Pending = e;
  s.Status = "pending";
  s.LastSeenHash = std::string(64, 'f');
  s.Typed = {{"a\u2028b", "d2", "x<y", 9, "old"}};
  return s;
}

TEST(StateStore, RoundTripWritesExactBytes) {
  Fixture f;
  State s = FullState();
  ASSERT_TRUE(f.store.Write("k", "/p.html", s));
  auto bytes = base::ReadFile(f.StateFile());
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes,
            R"({"version":1,"baseline":{"data":{"b":1,"a":[true,null,"x"]},"hash":")" + std::string(64, 'a') +
                R"(","at":1700000000123},"uiWorkPending":true,"event":{"id":"3f1c2a4e-8b7d-4c1a-9e2f-0a1b2c3d4e5f",)"
                R"("recoverableData":{"rows":["\u003cb\u003e\u0026\u003c/b\u003e"]},"hasRecoverCopy":true,)"
                R"("firstDetectedAt":1700000000200,"lastWriteAt":-5,"lossSummary":{"provenance":"script",)"
                R"("destroyedAtoms":3,"removedItems":1,"modifiedAtoms":2,"paths":["rows[0]","title"]},)"
                R"("status":"pending","reason":"wipe","typed":[{"path":"title","digest":"d1","preview":"Hel","at":7}]},)"
                R"("status":"pending","lastSeenHash":")" + std::string(64, 'f') +
                R"(","typed":[{"path":"a\u2028b","digest":"d2","preview":"x\u003cy","at":9,"prev":"old"}]})");
  auto back = f.store.Read("k", "/p.html");
  ASSERT_TRUE(back) << back.error().message();
  // Raw members come back compacted with the same escaping.
  s.Pending->RecoverableData = R"({"rows":["\u003cb\u003e\u0026\u003c/b\u003e"]})";
  EXPECT_EQ(*back, s);
  EXPECT_EQ(f.Names(), std::vector<std::string>{std::string(kStateFileName)});
  struct stat st;
  ASSERT_EQ(::stat(f.StateFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(StateStore, MissingFolderOrFileReadsFresh) {
  Fixture f;
  for (std::string_view key : {"gone", "k"}) {
    auto s = f.store.Read(key, "/p.html");
    ASSERT_TRUE(s) << key;
    EXPECT_EQ(*s, State{}) << key;
  }
  auto rec = f.store.ReadRecover("gone", "/p.html");
  ASSERT_TRUE(rec);
  EXPECT_FALSE(rec->has_value());
  EXPECT_FALSE(f.store.Write("gone", "/p.html", std::nullopt));
  State zero;
  zero.Version = 0;
  ASSERT_TRUE(f.store.Write("k", "/p.html", zero));
  EXPECT_EQ(*base::ReadFile(f.StateFile()), R"({"version":1,"uiWorkPending":false})");
}

TEST(StateStore, UnreadableStateIsSetAsideBeforeItIsReplaced) {
  Fixture f;
  const std::vector<std::string> bad = {R"({"version":2,"event":{"id":"x"}})", "{\"version\":1,", "[1]"};
  for (size_t i = 0; i < bad.size(); ++i) {
    ASSERT_TRUE(base::WriteFile(f.StateFile(), bad[i]));
    auto s = f.store.Read("k", "/p.html");
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, State{}) << bad[i];
    ASSERT_TRUE(f.store.Write("k", "/p.html", FullState()));
  }
  // Three copies within a second or two: none overwrote another.
  std::vector<std::string> kept;
  for (const auto& n : f.Names())
    if (n.starts_with(std::string(kStateFileName) + std::string(kCorruptSuffix)))
      kept.push_back(*base::ReadFile(f.dir.Sub(n)));
  std::sort(kept.begin(), kept.end());
  std::vector<std::string> want = bad;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(kept, want);
  // A good file is replaced without a copy.
  size_t before = f.Names().size();
  ASSERT_TRUE(f.store.Write("k", "/p.html", State{}));
  EXPECT_EQ(f.Names().size(), before);
}

TEST(StateStore, SetAsideWithoutHardLinksRenamesAndNeverReplaces) {
  Fixture f;
  auto no_links = [](const char*, const char*) {
    errno = EPERM;
    return -1;
  };
  const std::string bad = "{\"version\":1,";
  ASSERT_TRUE(base::WriteFile(f.StateFile(), bad));
  ASSERT_TRUE(SetAsideState(f.dir.path(), no_links));
  ASSERT_TRUE(base::WriteFile(f.StateFile(), "[2]"));
  ASSERT_TRUE(SetAsideState(f.dir.path(), no_links));
  std::vector<std::string> kept;
  for (const auto& n : f.Names()) {
    EXPECT_NE(n, kStateFileName);  // renamed away, not copied
    kept.push_back(*base::ReadFile(f.dir.Sub(n)));
  }
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"[2]", bad}));
}

TEST(StateStore, UnreadableStateIsLoggedThroughTheOwnersLog) {
  Fixture f;
  std::vector<std::string> lines;
  f.store.SetLog([&](std::string_view line) { lines.emplace_back(line); });
  ASSERT_TRUE(base::WriteFile(f.StateFile(), "[1]"));
  ASSERT_TRUE(f.store.Read("k", "/p.html"));
  EXPECT_EQ(lines, std::vector<std::string>{"dataguard: ignoring unreadable state for /p.html"});
}

TEST(StateStore, RefusesLinksAndOversizedFiles) {
  Fixture f;
  ASSERT_TRUE(base::WriteFile(f.dir.Sub("good.json"), R"({"version":1,"uiWorkPending":true})"));
  ASSERT_TRUE(base::Symlink(f.dir.Sub("good.json"), f.StateFile()));
  auto s = f.store.Read("k", "/p.html");
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().message().find("data-guard.json is not a regular file"), std::string::npos);

  ASSERT_TRUE(base::Remove(f.StateFile()));
  ASSERT_EQ(::truncate(f.dir.Sub("good.json").c_str(), 0), 0);
  ASSERT_TRUE(base::WriteFile(f.dir.Sub(kRecoverFileName), ""));
  ASSERT_EQ(::truncate(f.dir.Sub(kRecoverFileName).c_str(), kGuardFileLimit + 1), 0);
  auto r = f.store.ReadRecover("k", "/p.html");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("data-guard.recover.html is larger than 67108864 bytes"), std::string::npos);
}

// Only the temporary files of the store's own replacements are leftovers.
TEST(StateStore, RemovesOnlyItsOwnUnfinishedWrites) {
  Fixture f;
  ASSERT_TRUE(f.store.Write("k", "/p.html", FullState()));
  const std::vector<std::string> kept = {".fernwick-guard-0123456789ABCDEF", ".fernwick-guard-0123456789abcde",
                                         ".fernwick-guard-0123456789abcdef0", "fernwick-guard-0123456789abcdef"};
  for (const std::string& name : kept) ASSERT_TRUE(base::WriteFile(f.dir.Sub(name), "x"));
  ASSERT_TRUE(base::WriteFile(f.dir.Sub(".fernwick-guard-0123456789abcdef"), "half"));
  ASSERT_TRUE(base::WriteFile(f.dir.Sub(".fernwick-guard-fedcba9876543210"), ""));
  auto removed = f.store.RemoveLeftovers("k", "/p.html");
  ASSERT_TRUE(removed) << removed.error().message();
  EXPECT_EQ(*removed, 2);
  std::vector<std::string> want = kept;
  want.push_back(std::string(kStateFileName));
  std::sort(want.begin(), want.end());
  EXPECT_EQ(f.Names(), want);
  auto none = f.store.RemoveLeftovers("gone", "/p.html");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0);
}

// A state whose "lastSeenHash" value starts at the given offset modulo 512
// (the baseline's data is padded to place it), seen hash seen.
State PlacedState(size_t residue, const std::string& seen) {
  State s;
  s.Base = Baseline{R"({"p":""})", std::string(64, 'a'), 1700000000123};
  s.LastSeenHash = seen;
  auto bytes = EncodeState(s);
  EXPECT_TRUE(bytes);
  const size_t at = bytes->find(R"("lastSeenHash":")") + 16;
  const size_t pad = (residue + 512 - at % 512) % 512;
  s.Base->Data = R"({"p":")" + std::string(pad, 'x') + R"("})";
  return s;
}

uint64_t Inode(const std::string& file) {
  struct stat st;
  EXPECT_EQ(::lstat(file.c_str(), &st), 0);
  return st.st_ino;
}

// A state written after the guard's own last write: the file always ends up
// holding exactly the new state, written over in place only when just a
// seen hash inside one 512-byte block changed.
TEST(StateStore, StampedWritesReplaceOrWriteOverTheSeenHash) {
  const std::string h1(64, '1'), h2 = std::string(32, '2') + std::string(32, 'e');
  struct Case {
    const char* name;
    State before, after;
    bool foreign_write_between;  // the file was replaced by another writer since
    bool in_place;
  };
  State moved_base = PlacedState(100, h2);
  moved_base.Base->Hash = std::string(64, 'b');
  const Case cases[] = {
      {"seen hash inside a block", PlacedState(100, h1), PlacedState(100, h2), false, true},
      {"same state", PlacedState(100, h1), PlacedState(100, h1), false, true},
      {"seen hash across a block's end", PlacedState(480, h1), PlacedState(480, h2), false, false},
      {"first seen hash", PlacedState(100, ""), PlacedState(100, h2), false, false},
      {"baseline changed too", PlacedState(100, h1), moved_base, false, false},
      {"file replaced by another writer", PlacedState(100, h1), PlacedState(100, h2), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    auto first = f.store.WriteStamped("k", "/p.html", c.before, std::nullopt);
    ASSERT_TRUE(first) << first.error().message();
    if (c.foreign_write_between) {
      State other = c.before;
      other.Status = "dismissed";
      ASSERT_TRUE(f.store.Write("k", "/p.html", other));
    }
    const uint64_t inode = Inode(f.StateFile());
    auto second = f.store.WriteStamped("k", "/p.html", c.after, *first);
    ASSERT_TRUE(second) << second.error().message();
    auto want = EncodeState(c.after);
    ASSERT_TRUE(want);
    auto disk = base::ReadFile(f.StateFile());
    ASSERT_TRUE(disk);
    EXPECT_EQ(*disk, *want);
    EXPECT_EQ(*second->bytes, *want);
    EXPECT_EQ(Inode(f.StateFile()) == inode, c.in_place);
    auto stamp = f.store.Stamp("k", "/p.html");
    ASSERT_TRUE(stamp && *stamp);
    EXPECT_EQ(**stamp, second->stamp);
    auto back = f.store.Read("k", "/p.html");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->LastSeenHash, c.after.LastSeenHash);
    EXPECT_EQ(f.Names(), std::vector<std::string>{std::string(kStateFileName)});
  }
}

TEST(StateStore, RecoverCopyRoundTrip) {
  Fixture f;
  auto none = f.store.ReadRecover("k", "/p.html");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  std::string page("<html>\0bytes", 12);
  ASSERT_TRUE(f.store.WriteRecover("k", "/p.html", page));
  auto got = f.store.ReadRecover("k", "/p.html");
  ASSERT_TRUE(got);
  EXPECT_EQ(**got, page);
  EXPECT_EQ(f.Names(), std::vector<std::string>{std::string(kRecoverFileName)});
}

}  // namespace
}  // namespace fernwick::dataguard
