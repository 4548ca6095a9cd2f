#include "lib/base/file_util.h"

#include <sys/stat.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "lib/base/filepath.h"

namespace base {
namespace {

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  auto entries = ListDir(dir);
  EXPECT_TRUE(entries) << dir;
  if (entries)
    for (const auto& e : *entries) out.push_back(e.name);
  return out;
}

const WriteStep kAllSteps[] = {WriteStep::kCreate, WriteStep::kWrite, WriteStep::kSyncFile,
                               WriteStep::kClose,  WriteStep::kRename, WriteStep::kSyncDir};

TEST(WriteFileAtomic, FailureAtEveryStepLeavesOldOrNewAndNoTemporary) {
  for (bool had_old : {true, false}) {
    for (WriteStep fail_at : kAllSteps) {
      ScopedTempDir dir;
      const std::string target = dir.Sub("record.json");
      if (had_old) {
        ASSERT_TRUE(WriteFileAtomic(target, "old"));
      }
      WriteOptions opts;
      opts.fault_hook = [&](WriteStep s) -> Status {
        if (s == fail_at) return Fail("injected", kInvalid);
        return Ok();
      };
      std::vector<std::string> warnings;
      SetWriteWarning([&](std::string_view line) { warnings.emplace_back(line); });
      auto st = WriteFileAtomic(target, "new content", opts);
      SetWriteWarning(nullptr);
      SCOPED_TRACE(testing::Message() << "step " << static_cast<int>(fail_at) << " had_old " << had_old);
      // Past the rename the new content is in place and the write is done
      // (a failed folder sync is warned about); before it, the old one stays.
      const bool renamed = fail_at == WriteStep::kSyncDir;
      if (renamed) {
        ASSERT_TRUE(st);
        EXPECT_EQ(warnings, std::vector<std::string>{"Could not sync the folder of " + target +
                                                     " after writing it: injected"});
      } else {
        ASSERT_FALSE(st);
        EXPECT_TRUE(st.error().Is(kInvalid));
        EXPECT_TRUE(warnings.empty());
      }
      if (renamed) {
        EXPECT_EQ(*ReadFile(target), "new content");
      } else if (had_old) {
        EXPECT_EQ(*ReadFile(target), "old");
      } else {
        EXPECT_FALSE(Exists(target));
      }
      std::vector<std::string> want;
      if (had_old || renamed) want.push_back("record.json");
      EXPECT_EQ(Names(dir.path()), want);
    }
  }
}

TEST(RemoveWriteLeftovers, RemovesOnlyTheTargetsTemporaries) {
  ScopedTempDir dir;
  const std::string target = dir.Sub("config.json");
  ASSERT_TRUE(WriteFileAtomic(target, "{}"));
  for (std::string name : {".config.json.0123456789abcdef", ".config.json.deadbeef", ".config.json.notahexname",
                           ".other.json.0123456789abcdef", "config.json.corrupt-1"}) {
    ASSERT_TRUE(WriteFile(dir.Sub(name), "x"));
  }
  auto removed = RemoveWriteLeftovers(target);
  ASSERT_TRUE(removed);
  std::sort(removed->begin(), removed->end());
  EXPECT_EQ(*removed, (std::vector<std::string>{".config.json.0123456789abcdef", ".config.json.deadbeef"}));
  auto names = Names(dir.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".config.json.notahexname", ".other.json.0123456789abcdef", "config.json",
                                             "config.json.corrupt-1"}));
}

TEST(RenameNoReplace, NeverReplaces) {
  ScopedTempDir dir;
  ASSERT_TRUE(WriteFile(dir.Sub("a"), "a"));
  ASSERT_TRUE(WriteFile(dir.Sub("b"), "b"));
  auto st = RenameNoReplace(dir.Sub("a"), dir.Sub("b"));
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(kExist));
  EXPECT_EQ(*ReadFile(dir.Sub("b")), "b");
  ASSERT_TRUE(RenameNoReplace(dir.Sub("a"), dir.Sub("c")));
  EXPECT_EQ(*ReadFile(dir.Sub("c")), "a");
  EXPECT_FALSE(Exists(dir.Sub("a")));
}

TEST(RenameExchange, SwapsTwoNamesOrNeither) {
  ScopedTempDir dir;
  ASSERT_TRUE(WriteFile(dir.Sub("a"), "a"));
  ASSERT_TRUE(WriteFile(dir.Sub("b"), "b"));
  ASSERT_TRUE(RenameExchange(dir.Sub("a"), dir.Sub("b")));
  EXPECT_EQ(*ReadFile(dir.Sub("a")), "b");
  EXPECT_EQ(*ReadFile(dir.Sub("b")), "a");
  // Both names must be there: a missing one changes nothing.
  EXPECT_FALSE(RenameExchange(dir.Sub("a"), dir.Sub("c")));
  EXPECT_EQ(*ReadFile(dir.Sub("a")), "b");
  EXPECT_FALSE(Exists(dir.Sub("c")));
}

TEST(WriteFileAtomic, StepsInOrderAndModeExact) {
  ScopedTempDir dir;
  std::vector<WriteStep> seen;
  WriteOptions opts;
  opts.fault_hook = [&](WriteStep s) -> Status {
    seen.push_back(s);
    return Ok();
  };
  mode_t old_mask = umask(0);
  ASSERT_TRUE(WriteFileAtomic(dir.Sub("a"), "x", opts));
  umask(old_mask);
  EXPECT_EQ(seen, std::vector<WriteStep>(std::begin(kAllSteps), std::end(kAllSteps)));
  EXPECT_EQ(Stat(dir.Sub("a"))->perm(), 0600u);

  seen.clear();
  opts.sync = false;
  opts.mode = 0640;
  old_mask = umask(077);  // the requested mode wins over the umask
  ASSERT_TRUE(WriteFileAtomic(dir.Sub("b"), std::string(100000, 'z'), opts));
  umask(old_mask);
  EXPECT_EQ(seen, (std::vector<WriteStep>{WriteStep::kCreate, WriteStep::kWrite, WriteStep::kClose,
                                          WriteStep::kRename}));
  EXPECT_EQ(Stat(dir.Sub("b"))->perm(), 0640u);
  EXPECT_EQ(ReadFile(dir.Sub("b"))->size(), 100000u);
  // Replacing keeps the new mode, not the old file's.
  ASSERT_TRUE(Chmod(dir.Sub("a"), 0644));
  ASSERT_TRUE(WriteFileAtomic(dir.Sub("a"), "y"));
  EXPECT_EQ(Stat(dir.Sub("a"))->perm(), 0600u);
}

// The temporary file is named as asked: the default beside the target, or a
// prefix and 16 hex digits; it is gone once the write ends.
TEST(WriteFileAtomic, TemporaryNameFollowsThePrefix) {
  for (std::string prefix : {std::string(), std::string(".tmp-of-")}) {
    ScopedTempDir dir;
    std::vector<std::string> at_rename;
    WriteOptions opts;
    opts.temp_prefix = prefix;
    opts.fault_hook = [&](WriteStep s) -> Status {
      if (s == WriteStep::kRename) {
        auto entries = ListDir(dir.path());
        if (entries) {
          for (const DirEntry& e : *entries) at_rename.push_back(e.name);
        }
      }
      return Ok();
    };
    ASSERT_TRUE(WriteFileAtomic(dir.Sub("a"), "x", opts));
    ASSERT_EQ(at_rename.size(), 1u) << prefix;
    const std::string want = prefix.empty() ? ".a." : prefix;
    EXPECT_TRUE(at_rename[0].starts_with(want)) << at_rename[0];
    EXPECT_EQ(at_rename[0].size(), want.size() + 16) << at_rename[0];
    EXPECT_EQ(ListDir(dir.path())->size(), 1u);
  }
}

TEST(WriteFileAtomic, MissingFolderFailsCleanly) {
  ScopedTempDir dir;
  auto st = WriteFileAtomic(dir.Sub("no/such/file"), "x");
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(kNotExist));
  EXPECT_TRUE(Names(dir.path()).empty());
}

TEST(ReadFile, LimitAndErrors) {
  ScopedTempDir dir;
  const std::string f = dir.Sub("f");
  ASSERT_TRUE(WriteFile(f, "0123456789"));
  EXPECT_EQ(*ReadFileLimited(f, 10), "0123456789");
  auto over = ReadFileLimited(f, 9);
  ASSERT_FALSE(over);
  EXPECT_TRUE(over.error().Is(kTooLarge));
  ASSERT_TRUE(WriteFile(dir.Sub("empty"), ""));
  EXPECT_EQ(*ReadFileLimited(dir.Sub("empty"), 0), "");
  auto missing = ReadFile(dir.Sub("nope"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(kNotExist));
  EXPECT_EQ(missing.error().message(), "open " + dir.Sub("nope") + ": No such file or directory");
  EXPECT_FALSE(ReadFile(dir.path()));  // a folder
  ASSERT_TRUE(AppendFile(f, "ab"));
  EXPECT_EQ(*ReadFile(f), "0123456789ab");
}

TEST(Folders, MkdirAllRemoveAllListAndStat) {
  ScopedTempDir dir;
  ScopedTempDir outside;
  ASSERT_TRUE(WriteFile(outside.Sub("keep"), "k"));

  const std::string deep = dir.Sub("a/b/c");
  ASSERT_TRUE(MkdirAll(deep, 0700));
  ASSERT_TRUE(MkdirAll(deep, 0700));  // existing is fine
  EXPECT_TRUE(IsDir(deep));
  EXPECT_EQ(Stat(dir.Sub("a/b"))->perm(), 0700u);
  ASSERT_TRUE(WriteFile(dir.Sub("a/file"), "x"));
  auto blocked = MkdirAll(dir.Sub("a/file/sub"));
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().Is(kExist));

  ASSERT_TRUE(Symlink(outside.path(), dir.Sub("a/link")));
  auto entries = *ListDir(dir.Sub("a"));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "b");
  EXPECT_TRUE(entries[0].is_dir);
  EXPECT_EQ(entries[1].name, "file");
  EXPECT_FALSE(entries[1].is_dir || entries[1].is_symlink);
  EXPECT_EQ(entries[2].name, "link");
  EXPECT_TRUE(entries[2].is_symlink);
  EXPECT_FALSE(entries[2].is_dir);
  // The same entries with their own lstat: the link is not followed.
  auto infos = *ListDirInfo(dir.Sub("a"));
  ASSERT_EQ(infos.size(), 3u);
  EXPECT_EQ(infos[0].name, "b");
  EXPECT_TRUE(infos[0].info.is_dir);
  EXPECT_EQ(infos[1].name, "file");
  EXPECT_TRUE(infos[1].info.is_regular);
  EXPECT_EQ(infos[1].info.size, 1);
  EXPECT_EQ(infos[1].info.ino, Lstat(dir.Sub("a/file"))->ino);
  EXPECT_EQ(infos[2].name, "link");
  EXPECT_TRUE(infos[2].info.is_symlink);
  EXPECT_FALSE(infos[2].info.is_dir);

  EXPECT_TRUE(Lstat(dir.Sub("a/link"))->is_symlink);
  auto followed = *Stat(dir.Sub("a/link"));
  EXPECT_TRUE(followed.is_dir);
  EXPECT_EQ(followed.ino, Stat(outside.path())->ino);
  EXPECT_EQ(*ReadLink(dir.Sub("a/link")), outside.path());
  auto fi = *Stat(dir.Sub("a/file"));
  EXPECT_EQ(fi.size, 1);
  EXPECT_TRUE(fi.is_regular);
  EXPECT_LE(fi.mtime, std::chrono::system_clock::now());
  EXPECT_TRUE(Stat(dir.Sub("nope")).error().Is(kNotExist));

  // RemoveAll removes the symlink, not what it points at.
  ASSERT_TRUE(RemoveAll(dir.Sub("a")));
  EXPECT_FALSE(Exists(dir.Sub("a")));
  EXPECT_EQ(*ReadFile(outside.Sub("keep")), "k");
  EXPECT_TRUE(RemoveAll(dir.Sub("a")));  // already gone
  EXPECT_TRUE(ListDir(dir.Sub("a")).error().Is(kNotExist));
  EXPECT_TRUE(ListDirInfo(dir.Sub("a")).error().Is(kNotExist));

  ASSERT_TRUE(MkdirAll(dir.Sub("e")));
  ASSERT_TRUE(Remove(dir.Sub("e")));
  EXPECT_TRUE(Remove(dir.Sub("e")).error().Is(kNotExist));
}

TEST(CreateOnce, TemporaryFilesLinksAndExclusiveCreates) {
  ScopedTempDir tmp;
  auto made = CreateTempFile(tmp.path(), ".tmp-", "record", 0600);
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_TRUE(filepath::Base(*made).starts_with(".tmp-"));
  EXPECT_EQ(*ReadFile(*made), "record");
  EXPECT_EQ(Stat(*made)->perm(), 0600);
  ASSERT_TRUE(Link(*made, tmp.Sub("target")));
  auto again = Link(*made, tmp.Sub("target"));
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().Is(kExist));
  ASSERT_TRUE(CreateExclusive(tmp.Sub("once"), "first"));
  auto twice = CreateExclusive(tmp.Sub("once"), "second");
  ASSERT_FALSE(twice);
  EXPECT_TRUE(twice.error().Is(kExist));
  EXPECT_EQ(*ReadFile(tmp.Sub("once")), "first");
  EXPECT_FALSE(CreateTempFile(tmp.Sub("missing"), ".tmp-", "x"));
}

TEST(ScopedTempDir, RemovesItself) {
  std::string p;
  {
    ScopedTempDir d("fw-scoped-");
    p = d.path();
    ASSERT_TRUE(MkdirAll(d.Sub("x/y")));
    ASSERT_TRUE(WriteFile(d.Sub("x/y/z"), "z"));
    EXPECT_EQ(Stat(p)->perm(), 0700u);
  }
  EXPECT_FALSE(Exists(p));
}

}  // namespace
}  // namespace base
