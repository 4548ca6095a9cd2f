#include "core/served/storage/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/served/storage/dir_chain.h"
#include "core/served/storage/temp_sweep.h"
#include "lib/base/file_identity.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::served {
namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

std::vector<std::string> AtomicWriteNames(const std::string& dir) {
  std::vector<std::string> out;
  auto listed = base::ListDir(dir);
  EXPECT_TRUE(listed) << dir;
  if (listed)
    for (auto& e : *listed) out.push_back(e.name);
  return out;
}

TEST(AtomicWrite, ModeOfNewAndRewrittenFiles) {
  base::ScopedTempDir tmp;
  const mode_t old_mask = ::umask(022);
  struct Case {
    const char* name;
    int existing_mode;  // -1: no file yet
    mode_t want;
  } cases[] = {{"new.html", -1, 0644}, {"private.html", 0600, 0600}, {"shared.html", 0664, 0664},
               {"deep/er/new.html", -1, 0644}};
  for (const auto& c : cases) {
    const std::string path = tmp.Sub(c.name);
    if (c.existing_mode >= 0) {
      ASSERT_TRUE(base::WriteFile(path, "old", 0600));
      ASSERT_EQ(::chmod(path.c_str(), c.existing_mode), 0);
    }
    ASSERT_TRUE(AtomicWriteFile(path, "new bytes")) << c.name;
    EXPECT_EQ(base::ReadFile(path).value(), "new bytes") << c.name;
    EXPECT_EQ(ModeOf(path), c.want) << c.name;
  }
  EXPECT_EQ(ModeOf(tmp.Sub("deep/er")), 0755u);
  ::umask(old_mask);
  // No temporary is left beside any target.
  for (auto& n : AtomicWriteNames(tmp.path())) EXPECT_FALSE(n.ends_with(".tmp")) << n;
}

TEST(AtomicWrite, FolderSyncFailuresByStrictness) {
  base::ScopedTempDir tmp;
  struct Case {
    int sync_errno;  // 0: the sync succeeds
    bool strict;
    bool want_ok;
  } cases[] = {{0, true, true},       {EINVAL, true, true}, {EINVAL, false, true}, {EIO, false, true},
               {EIO, true, false},    {ENOTSUP, true, true}, {EACCES, true, true}, {ENOSPC, true, false}};
  int i = 0;
  for (const auto& c : cases) {
    const std::string path = tmp.Sub("f" + std::to_string(i++) + ".html");
    AtomicWriteOptions opts;
    opts.strict = c.strict;
    opts.sync_dir = [&](const std::string&) -> base::Status {
      if (c.sync_errno == 0) return base::Ok();
      return base::FailErrno("sync", c.sync_errno);
    };
    auto st = AtomicWriteFile(path, "content", opts);
    EXPECT_EQ(st.has_value(), c.want_ok) << c.sync_errno << " strict=" << c.strict;
    if (!st) {
      EXPECT_TRUE(st.error().Is(kAfterRename));
      EXPECT_EQ(st.error().Errno(), c.sync_errno);
    }
    // The new content is in place either way.
    EXPECT_EQ(base::ReadFile(path).value(), "content");
  }
  // An unsynced write never syncs the folder, so its failures never tell.
  AtomicWriteOptions unsynced;
  unsynced.strict = true;
  unsynced.sync = false;
  int syncs = 0;
  unsynced.sync_dir = [&](const std::string&) -> base::Status {
    ++syncs;
    return base::FailErrno("sync", EIO);
  };
  EXPECT_TRUE(AtomicWriteFile(tmp.Sub("cache.json"), "{}", unsynced));
  EXPECT_EQ(syncs, 0);
  EXPECT_EQ(base::ReadFile(tmp.Sub("cache.json")).value(), "{}");
}

TEST(AtomicWrite, RenameUnsyncedReplacesLikeARename) {
  base::ScopedTempDir tmp;
  // Over a file, onto nothing, and over a folder (refused, the folder kept).
  ASSERT_TRUE(base::WriteFile(tmp.Sub("a.json"), "old", 0644));
  ASSERT_TRUE(base::WriteFile(tmp.Sub("a.tmp"), "new", 0644));
  EXPECT_TRUE(RenameUnsynced(tmp.Sub("a.tmp"), tmp.Sub("a.json")));
  EXPECT_EQ(base::ReadFile(tmp.Sub("a.json")).value(), "new");
  ASSERT_TRUE(base::WriteFile(tmp.Sub("b.tmp"), "fresh", 0644));
  EXPECT_TRUE(RenameUnsynced(tmp.Sub("b.tmp"), tmp.Sub("b.json")));
  EXPECT_EQ(base::ReadFile(tmp.Sub("b.json")).value(), "fresh");
  ASSERT_TRUE(base::MkdirAll(tmp.Sub("c.json/inner"), 0755));
  ASSERT_TRUE(base::WriteFile(tmp.Sub("c.tmp"), "x", 0644));
  EXPECT_FALSE(RenameUnsynced(tmp.Sub("c.tmp"), tmp.Sub("c.json")));
  EXPECT_TRUE(base::IsDir(tmp.Sub("c.json/inner")));
  ASSERT_TRUE(base::Remove(tmp.Sub("c.tmp")));
  ASSERT_TRUE(base::RemoveAll(tmp.Sub("c.json")));
  EXPECT_EQ(AtomicWriteNames(tmp.path()), (std::vector<std::string>{"a.json", "b.json"}));
}

TEST(AtomicWrite, FailingCheckLeavesTargetAndNoTemporary) {
  base::ScopedTempDir tmp;
  const std::string path = tmp.Sub("a.html");
  ASSERT_TRUE(base::WriteFile(path, "before", 0644));
  AtomicWriteOptions opts;
  opts.check = [] { return base::Status(base::Fail("stale")); };
  auto st = AtomicWriteFile(path, "after", opts);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "stale");
  EXPECT_EQ(base::ReadFile(path).value(), "before");
  EXPECT_EQ(AtomicWriteNames(tmp.path()), std::vector<std::string>{"a.html"});
}

// A synced write tells syncing once, when the temporary holds the bytes
// and before the check, and then written, once the temporary has its mode
// too (both go to the disk with its sync); a write that syncs nothing, or
// fails first, tells neither.
TEST(AtomicWrite, SyncingIsToldOnceTheBytesAreWrittenAndBeforeTheCheck) {
  struct Case {
    const char* what;
    bool sync;
    bool blocked;  // the target's folder is a file: the write fails first
    int told;
  };
  const Case cases[] = {
      {"synced", true, false, 1},
      {"unsynced", false, false, 0},
      {"failed first", true, true, 0},
  };
  for (const auto& c : cases) {
    base::ScopedTempDir tmp;
    if (c.blocked) {
      ASSERT_TRUE(base::WriteFile(tmp.Sub("sub"), "a file", 0644));
    }
    const std::string path = tmp.Sub("sub/a.html");
    AtomicWriteOptions opts;
    opts.sync = c.sync;
    int told = 0;
    bool checked_before = false;
    std::vector<std::string> held;  // what the folder's temporaries held when told
    opts.syncing = [&] {
      ++told;
      for (const auto& name : AtomicWriteNames(tmp.Sub("sub")))
        if (name.ends_with(".tmp")) held.push_back(base::ReadFile(tmp.Sub("sub/" + name)).value_or("?"));
    };
    std::vector<std::string> out;  // the temporaries when written was told: bytes and mode
    opts.written = [&] {
      if (told == 0) out.push_back("before syncing");
      for (const auto& name : AtomicWriteNames(tmp.Sub("sub")))
        if (name.ends_with(".tmp")) {
          const std::string temp = tmp.Sub("sub/" + name);
          out.push_back(fmt::format("{} {:o}", base::ReadFile(temp).value_or("?"), ModeOf(temp)));
        }
    };
    opts.check = [&] {
      checked_before = told > 0 && !out.empty();
      return base::Ok();
    };
    const mode_t old_mask = ::umask(022);
    const bool written = AtomicWriteFile(path, "data", opts).has_value();
    ::umask(old_mask);
    EXPECT_EQ(written, !c.blocked) << c.what;
    EXPECT_EQ(told, c.told) << c.what;
    EXPECT_EQ(out.size(), static_cast<size_t>(c.told)) << c.what;
    if (c.told > 0) {
      EXPECT_TRUE(checked_before) << c.what;
      EXPECT_EQ(held, std::vector<std::string>{"data"}) << c.what;
      EXPECT_EQ(out, std::vector<std::string>{"data 644"}) << c.what;
    }
  }
}

TEST(AtomicWrite, ATemporaryMadeAheadIsTakenByTheWriteOfItsTarget) {
  base::ScopedTempDir tmp;
  const std::string path = tmp.Sub("sub/a.html");
  // A missing folder is made only by the write.
  EXPECT_FALSE(AtomicTemp::Make(path));
  EXPECT_EQ(AtomicWriteNames(tmp.path()), std::vector<std::string>{});
  ASSERT_TRUE(base::MkdirAll(tmp.Sub("sub")));
  auto made = AtomicTemp::Make(path);
  ASSERT_TRUE(made) << made.error().message();
  ASSERT_TRUE(made->For(path));
  EXPECT_FALSE(made->For(tmp.Sub("sub/b.html")));
  const std::string temp = made->path();
  EXPECT_EQ(AtomicWriteNames(tmp.Sub("sub")), std::vector<std::string>{base::filepath::Base(temp)});
  AtomicWriteOptions opts;
  opts.temp = &*made;
  std::vector<std::string> at_check;
  opts.check = [&] {
    at_check = AtomicWriteNames(tmp.Sub("sub"));
    return base::Ok();
  };
  ASSERT_TRUE(AtomicWriteFile(path, "data", opts));
  // The write used that temporary and made none of its own.
  EXPECT_EQ(at_check, std::vector<std::string>{base::filepath::Base(temp)});
  EXPECT_FALSE(made->For(path));
  EXPECT_EQ(made->path(), "");
  EXPECT_EQ(base::ReadFile(path).value(), "data");
  EXPECT_EQ(ModeOf(path), 0644u);
  EXPECT_EQ(AtomicWriteNames(tmp.Sub("sub")), std::vector<std::string>{"a.html"});
}

TEST(AtomicWrite, ATemporaryMadeAheadAndNotTakenIsRemoved) {
  base::ScopedTempDir tmp;
  const std::string a = tmp.Sub("a.html"), b = tmp.Sub("b.html");
  {
    // Made for another target: the write makes its own, this one goes
    // with its owner.
    auto made = AtomicTemp::Make(b);
    ASSERT_TRUE(made);
    AtomicWriteOptions opts;
    opts.temp = &*made;
    ASSERT_TRUE(AtomicWriteFile(a, "data", opts));
    EXPECT_TRUE(made->For(b));
    EXPECT_EQ(AtomicWriteNames(tmp.path()).size(), 2u);
  }
  EXPECT_EQ(AtomicWriteNames(tmp.path()), std::vector<std::string>{"a.html"});
  {
    // Taken by a write that fails before the rename: removed by the write.
    auto made = AtomicTemp::Make(a);
    ASSERT_TRUE(made);
    AtomicWriteOptions opts;
    opts.temp = &*made;
    opts.check = [] { return base::Status(base::Fail("stale")); };
    EXPECT_FALSE(AtomicWriteFile(a, "after", opts));
    EXPECT_EQ(made->path(), "");
    EXPECT_EQ(AtomicWriteNames(tmp.path()), std::vector<std::string>{"a.html"});
  }
  EXPECT_EQ(base::ReadFile(a).value(), "data");
  // Moved from, only the last owner removes it.
  auto made = AtomicTemp::Make(a);
  ASSERT_TRUE(made);
  AtomicTemp kept = std::move(*made);
  EXPECT_FALSE(made->For(a));
  EXPECT_TRUE(kept.For(a));
  kept = AtomicTemp();
  EXPECT_EQ(AtomicWriteNames(tmp.path()), std::vector<std::string>{"a.html"});
}

// A temporary filled ahead with a page's bytes, whole or in part, holds
// them at once; the write given it leaves the target holding exactly its
// own bytes wherever they first differ (or not at all) and whatever their
// lengths, whether the bytes past the first third went on their way to the
// disk or were only prefilled, or came appended as they arrived.
TEST(AtomicWrite, AFilledTemporaryEndsHoldingExactlyTheWritesBytes) {
  base::ScopedTempDir tmp;
  const std::string path = tmp.Sub("a.html");
  const std::string page = [] {
    std::string out;
    for (int i = 0; out.size() < 10000; i++) out += "<li>" + std::to_string(i) + "</li>";
    return out;
  }();
  auto changed_at = [&](size_t at) {
    std::string out = page;
    out[at] = '#';
    return out;
  };
  const struct {
    const char* name;
    std::string held, bytes;
  } cases[] = {
      {"same", page, page},
      {"first byte", page, changed_at(0)},
      {"a block's first byte", page, changed_at(4096)},
      {"middle", page, changed_at(5001)},
      {"last byte", page, changed_at(page.size() - 1)},
      {"shorter", page, page.substr(0, 7000)},
      {"longer", page, page + "<li>more</li>"},
      {"grown in the middle", page, page.substr(0, 5000) + "<b>x</b>" + page.substr(5000)},
      {"empty", page, ""},
      {"from nothing", "", page},
  };
  ASSERT_TRUE(base::WriteFile(path, "before"));
  for (const auto& c : cases) {
    for (const size_t fill : {c.held.size(), c.held.size() / 2, size_t{0}}) {
      for (const char* how : {"filled", "prefilled", "appended"}) {
        SCOPED_TRACE(std::string(c.name) + ", filled " + std::to_string(fill) + ", " + how);
        const bool appended = std::string_view(how) == "appended";
        auto made = appended ? AtomicTemp::Make(path) : AtomicTemp::Holding(path, base::SharedBytes(c.held));
        ASSERT_TRUE(made) << made.error().message();
        if (appended) {
          ASSERT_TRUE(made->Append(std::string_view(c.held).substr(0, fill / 3)));
          ASSERT_TRUE(made->Append(std::string_view(c.held).substr(fill / 3, fill - fill / 3)));
          made->HoldsAt(c.held);
        } else {
          ASSERT_TRUE(made->FillTo(fill / 3));
          ASSERT_TRUE(how == std::string_view("prefilled") ? made->PrefillTo(fill) : made->FillTo(fill));
          ASSERT_TRUE(made->FillTo(fill / 2));  // (less than it holds: nothing more is written)
        }
        EXPECT_EQ(made->filled(), fill);
        EXPECT_EQ(base::ReadFile(made->path()).value(), c.held.substr(0, fill));
        AtomicWriteOptions opts;
        opts.temp = &*made;
        ASSERT_TRUE(AtomicWriteFile(path, c.bytes, opts));
        EXPECT_EQ(base::ReadFile(path).value(), c.bytes);
        EXPECT_EQ(AtomicWriteNames(tmp.path()), std::vector<std::string>{"a.html"});
      }
    }
  }
  // Filling needs the target's folder, as making one does.
  EXPECT_FALSE(AtomicTemp::Holding(tmp.Sub("missing/a.html"), base::SharedBytes(page)));
}

// Bytes this thread has handed to write calls so far.
int64_t BytesWrittenHere() {
  const std::string io = base::ReadFile("/proc/thread-self/io").value_or("");
  const size_t at = io.find("wchar: ");
  return at == std::string::npos ? -1 : std::stoll(io.substr(at + 7));
}

// A write through a filled temporary writes only from the first byte where
// its bytes differ from those it was filled with.
TEST(AtomicWrite, AFilledTemporaryIsWrittenFromTheFirstByteItDoesNotHold) {
  base::ScopedTempDir tmp;
  const std::string path = tmp.Sub("a.html");
  ASSERT_GE(BytesWrittenHere(), 0) << "no write counts in /proc/thread-self/io";
  const std::string held = std::string(6000, 'd') + std::string(2000, 'o');
  const std::string bytes = std::string(6000, 'd') + std::string(3000, 'n');
  for (const size_t fill : {held.size(), size_t{5000}}) {
    SCOPED_TRACE(fill);
    auto made = AtomicTemp::Holding(path, base::SharedBytes(held));
    ASSERT_TRUE(made);
    ASSERT_TRUE(made->FillTo(fill));
    AtomicWriteOptions opts;
    opts.temp = &*made;
    const int64_t before = BytesWrittenHere();
    ASSERT_TRUE(AtomicWriteFile(path, bytes, opts));
    EXPECT_EQ(BytesWrittenHere() - before, static_cast<int64_t>(bytes.size() - std::min<size_t>(fill, 6000)));
    EXPECT_EQ(base::ReadFile(path).value(), bytes);
  }
  // Written with the very bytes it was appended from, it writes none again.
  auto made = AtomicTemp::Make(path);
  ASSERT_TRUE(made);
  ASSERT_TRUE(made->Append(bytes));
  made->HoldsAt(bytes);
  AtomicWriteOptions opts;
  opts.temp = &*made;
  const int64_t before = BytesWrittenHere();
  ASSERT_TRUE(AtomicWriteFile(path, bytes, opts));
  EXPECT_EQ(BytesWrittenHere() - before, 0);
  EXPECT_EQ(base::ReadFile(path).value(), bytes);
}

TEST(AtomicWrite, SwapHandsBackWhatTheTargetHeldAtTheRename) {
  base::ScopedTempDir tmp;
  const std::string path = tmp.Sub("a.html");
  ASSERT_TRUE(base::WriteFile(path, "checked", 0640));
  std::vector<std::string> heard;
  AtomicWriteOptions opts;
  // A writer that does not take the lock lands after the last check.
  opts.check = [&] { return base::WriteFile(path, "landed late", 0640); };
  opts.displaced = [&](std::string_view old) -> base::Status {
    heard.emplace_back(old);
    return base::Ok();
  };
  // Told with the new content in place, after the swap was heard and
  // before the folder sync.
  opts.placed = [&] { heard.push_back("placed: " + base::ReadFile(path).value_or("?")); };
  opts.sync_dir = [&](const std::string&) -> base::Status {
    heard.emplace_back("synced");
    return base::Ok();
  };
  ASSERT_TRUE(AtomicWriteFile(path, "new", opts));
  EXPECT_EQ(base::ReadFile(path).value(), "new");
  EXPECT_EQ(heard, (std::vector<std::string>{"landed late", "placed: new", "synced"}));
  opts.placed = nullptr;
  opts.sync_dir = nullptr;
  EXPECT_EQ(AtomicWriteNames(tmp.path()), std::vector<std::string>{"a.html"});
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // A missing target has nothing to hand back.
  heard.clear();
  opts.check = nullptr;
  const std::string fresh = tmp.Sub("b.html");
  ASSERT_TRUE(AtomicWriteFile(fresh, "first", opts));
  EXPECT_EQ(base::ReadFile(fresh).value(), "first");
  EXPECT_TRUE(heard.empty());
}

// Bytes the caller could not keep are never written over: the swap is
// undone, the write fails with the caller's error, nothing is placed and no
// file is left to be removed or reused.
TEST(AtomicWrite, SwappedOutBytesNotKeptArePutBack) {
  struct Case {
    const char* name;
    bool newer_lands;  // a writer replaces the written file before the put-back
    std::string page;  // what the target holds after
    std::vector<std::string> beside;
  } cases[] = {
      {"put back", false, "landed late", {"a.html"}},
      {"a newer file stays in place", true, "newer", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::ScopedTempDir tmp;
    const std::string path = tmp.Sub("a.html");
    ASSERT_TRUE(base::WriteFile(path, "checked"));
    AtomicWriteOptions opts;
    opts.check = [&] { return base::WriteFile(path, "landed late"); };
    bool placed = false;
    opts.placed = [&] { placed = true; };
    opts.remove_displaced = [&](const std::string&) { ADD_FAILURE() << "handed on"; };
    opts.displaced = [&](std::string_view old) -> base::Status {
      EXPECT_EQ(old, "landed late");
      if (c.newer_lands) { EXPECT_TRUE(base::WriteFile(path, "newer")); }
      return base::Fail(base::Error("not kept", "test_not_kept"));
    };
    auto st = AtomicWriteFile(path, "new", opts);
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().Is("test_not_kept"));
    EXPECT_FALSE(placed);
    EXPECT_EQ(base::ReadFile(path).value(), c.page);
    std::vector<std::string> names = AtomicWriteNames(tmp.path());
    if (c.newer_lands) {
      // The one swapped out stays beside, unremoved, under its temporary name.
      ASSERT_EQ(names.size(), 2u);
      EXPECT_EQ(base::ReadFile(tmp.Sub(names[0] == "a.html" ? names[1] : names[0])).value(), "landed late");
    } else {
      EXPECT_EQ(names, c.beside);
    }
  }
}

TEST(AtomicWrite, SwappedOutBytesAsExpectedAreNotHandedBack) {
  // Larger than the comparison's block, so the difference lies past it.
  std::string big(600 << 10, 'x');
  std::string last_differs = big;
  last_differs.back() = 'y';
  const struct {
    const char* name;
    std::string held;      // what the target holds at the swap
    std::string expected;  // what the caller holds it to be
    bool heard;
  } cases[] = {
      {"the same bytes", big, big, false},
      {"the last byte differs", last_differs, big, true},
      {"one byte more", big + "x", big, true},
      {"one byte less", big.substr(1), big, true},
      {"both empty", "", "", false},
      {"expected empty", "a", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::ScopedTempDir tmp;
    const std::string path = tmp.Sub("a.html");
    ASSERT_TRUE(base::WriteFile(path, c.held, 0644));
    std::vector<std::string> heard;
    AtomicWriteOptions opts;
    opts.displaced = [&](std::string_view old) -> base::Status {
      heard.emplace_back(old);
      return base::Ok();
    };
    opts.displaced_expected = [&]() -> std::string_view { return c.expected; };
    ASSERT_TRUE(AtomicWriteFile(path, "new", opts));
    EXPECT_EQ(base::ReadFile(path).value(), "new");
    EXPECT_EQ(heard, c.heard ? std::vector<std::string>{c.held} : std::vector<std::string>{});
    EXPECT_EQ(AtomicWriteNames(tmp.path()), std::vector<std::string>{"a.html"});
  }
}

// Writes bytes over path's first bytes in place (same inode).
void WriteInPlace(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// Waits until the file clock is two steps of path's modification time past
// it: a change of path from now on stamps a later time.
void WaitPastModification(const std::string& path) {
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
  const int64_t mtime = int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
  while (base::FileClockNowNs() <= mtime + 2 * base::ChangeTimeStepNs(mtime)) ::usleep(1000);
}

// What the swap takes out is taken to be the expected bytes by its identity
// only while the target kept that identity up to the swap, whatever the
// change (the change time included: bytes written with the times set back
// are told all the same); else it is compared.
TEST(AtomicWrite, WhatTheSwapTakesOutIsKnownByItsIdentityOnlyWhileUnchanged) {
  const std::string held(5000, 'h');
  std::string other = held;
  other[4000] = 'o';
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> change;  // in the last check
    bool give_identity;
    bool compared, heard;
  } cases[] = {
      {"untouched", nullptr, true, false, false},
      {"no identity given", nullptr, false, true, false},
      {"written in place", [&](const std::string& p) { WriteInPlace(p, other); }, true, true, true},
      {"written in place with its times set back",
       [&](const std::string& p) {
         struct stat st {};
         ASSERT_EQ(::stat(p.c_str(), &st), 0);
         WriteInPlace(p, other);
         const struct timespec times[2] = {st.st_atim, st.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
       },
       true, true, true},
      {"replaced by the same bytes",
       [&](const std::string& p) {
         ASSERT_TRUE(base::WriteFile(p + ".n", held));
         ASSERT_EQ(::rename((p + ".n").c_str(), p.c_str()), 0);
       },
       true, true, false},
      {"its mode changed", [&](const std::string& p) { ASSERT_EQ(::chmod(p.c_str(), 0600), 0); }, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    base::ScopedTempDir tmp;
    const std::string path = tmp.Sub("a.html");
    ASSERT_TRUE(base::WriteFile(path, held, 0644));
    WaitPastModification(path);
    const auto identity = base::RegularFileIdentity(path);
    ASSERT_TRUE(identity);
    std::vector<std::string> heard;
    int compared = 0;
    AtomicWriteOptions opts;
    if (c.change) opts.check = [&]() -> base::Status {
      c.change(path);
      return base::Ok();
    };
    opts.displaced = [&](std::string_view old) -> base::Status {
      heard.emplace_back(old);
      return base::Ok();
    };
    opts.displaced_expected = [&]() -> std::string_view { return held; };
    if (c.give_identity) opts.displaced_identity = [&] { return identity; };
    opts.compare = [&](const base::OpenedFile& file, std::string_view expected) {
      ++compared;
      return file.Holds(expected);
    };
    ASSERT_TRUE(AtomicWriteFile(path, "new", opts));
    EXPECT_EQ(base::ReadFile(path).value(), "new");
    EXPECT_EQ(compared, c.compared ? 1 : 0);
    EXPECT_EQ(heard, c.heard ? std::vector<std::string>{other} : std::vector<std::string>{});
  }
}

// The written file's identity is told only when every later write to it
// shows in it: its bytes were written two steps of its times before it was
// put in place, and nothing wrote into it since its sync.
TEST(AtomicWrite, ThePlacedIdentityIsTheFilesOnlyWhileEveryLaterWriteShowsInIt) {
  struct Case {
    const char* what;
    bool wait, write_after_sync, fail, sync;
    bool told;
  } cases[] = {
      {"synced a tick before its placing", true, false, false, true, true},
      {"written into after its sync", true, true, false, true, false},
      {"a failed write", true, false, true, true, false},
      {"not synced", true, false, false, false, false},
  };
  for (const Case& c : cases) {
    for (bool swapped : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (swapped ? ", swapped in" : ""));
      base::ScopedTempDir tmp;
      const std::string path = tmp.Sub("a.html");
      ASSERT_TRUE(base::WriteFile(path, "old"));
      std::optional<base::FileIdentity> placed = base::FileIdentity{};
      AtomicWriteOptions opts;
      opts.sync = c.sync;
      opts.placed_identity = &placed;
      if (swapped) opts.displaced = [](std::string_view) { return base::Ok(); };
      opts.check = [&]() -> base::Status {
        std::string temp;
        for (const std::string& n : AtomicWriteNames(tmp.path()))
          if (n.ends_with(".tmp")) temp = tmp.Sub(n);
        EXPECT_FALSE(temp.empty());
        if (c.wait) WaitPastModification(temp);
        if (c.write_after_sync) {
          WriteInPlace(temp, "NEW");
          WaitPastModification(temp);
        }
        if (c.fail) return base::Fail("test: stopped");
        return base::Ok();
      };
      const bool written = static_cast<bool>(AtomicWriteFile(path, "new", opts));
      EXPECT_EQ(written, !c.fail);
      if (c.told) {
        ASSERT_TRUE(placed);
        EXPECT_EQ(placed, base::RegularFileIdentity(path));
      } else {
        EXPECT_FALSE(placed);
      }
    }
  }
}

TEST(AtomicWrite, RenameFailureRemovesTemporary) {
  base::ScopedTempDir tmp;
  // A folder in the target's place makes the rename fail.
  ASSERT_TRUE(base::MkdirAll(tmp.Sub("a.html/x")));
  EXPECT_FALSE(AtomicWriteFile(tmp.Sub("a.html"), "data"));
  EXPECT_EQ(AtomicWriteNames(tmp.path()), std::vector<std::string>{"a.html"});
}

TEST(AtomicWrite, TemporaryNameIsCutOnAWholeCharacter) {
  // 249 ASCII bytes, then a two-byte character straddling byte 200 once the
  // prefix is long enough.
  std::string name(199, 'a');
  name += "\xC3\xA9";  // bytes 199 and 200
  name += std::string(49, 'b');
  ASSERT_EQ(name.size(), 250u);
  const std::string temp = NextAtomicTempPath("/d", name);
  const std::string part = temp.substr(4, temp.find('.', 4) - 4);
  EXPECT_LE(part.size(), 200u);
  EXPECT_EQ(part, std::string(199, 'a'));
  EXPECT_EQ(AtomicTempPid(temp.substr(3)), ::getpid());
}

TEST(AtomicWrite, TemporaryCounterAdvances) {
  const std::string a = NextAtomicTempPath("/d", "x.html");
  const std::string b = NextAtomicTempPath("/d", "x.html");
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.starts_with("/d/.x.html." + std::to_string(::getpid()) + "."));
}

TEST(AtomicTempPid, AtomicWriteNames) {
  struct Case {
    const char* name;
    long want;
  } cases[] = {{".a.html.123.4.tmp", 123}, {".a.b.c.7.0.tmp", 7}, {"a.html.1.2.tmp", -1},
               {".a.html.x.2.tmp", -1},    {".a.html.1.2.tmpx", -1}, {"..1.2.tmp", 1}, {".1.2.tmp", -1}};
  for (const auto& c : cases) EXPECT_EQ(AtomicTempPid(c.name), c.want) << c.name;
}

TEST(SweepDeadTemporaries, RemovesOnlyLeftoversOfDeadWriters) {
  base::ScopedTempDir tmp;
  const std::string ours = ".a.html." + std::to_string(::getpid()) + ".1.tmp";
  ASSERT_TRUE(base::MkdirAll(tmp.Sub(".corvanta/versions/a")));
  ASSERT_TRUE(base::MkdirAll(tmp.Sub("outside")));
  for (const char* f : {".a.html.99999991.3.tmp", ".b.html.42.3.tmp", ".corvanta/versions/a/.corvanta-ver-0123456789abcdef.tmp",
                        "a.html", ".corvanta/versions/a/2025-03-04-15-02-09-123+0100.html", "outside/.x.99999991.1.tmp"})
    ASSERT_TRUE(base::WriteFile(tmp.Sub(f), "x"));
  ASSERT_TRUE(base::WriteFile(tmp.Sub(ours), "x"));
  ASSERT_TRUE(base::MkdirAll(tmp.Sub("linked")));
  ASSERT_TRUE(base::Symlink(tmp.Sub("outside"), tmp.Sub("sub-link")));
  SweepOptions opts;
  opts.version_cutoff = std::chrono::system_clock::now() + std::chrono::hours(1);
  opts.alive = [](long pid) { return pid == 42; };
  auto removed = SweepDeadTemporaries(tmp.path(), opts);
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (std::vector<std::string>{tmp.Sub(".a.html.99999991.3.tmp"),
                                               tmp.Sub(".corvanta/versions/a/.corvanta-ver-0123456789abcdef.tmp"),
                                               tmp.Sub("outside/.x.99999991.1.tmp")}));
  EXPECT_TRUE(base::Exists(tmp.Sub(".b.html.42.3.tmp")));
  EXPECT_TRUE(base::Exists(tmp.Sub(ours)));
  EXPECT_TRUE(base::Exists(tmp.Sub(".corvanta/versions/a/2025-03-04-15-02-09-123+0100.html")));
}

TEST(SweepDeadTemporaries, KeepsRecentVersionTemporariesAndNeverFollowsLinks) {
  base::ScopedTempDir tmp, outside;
  ASSERT_TRUE(base::WriteFile(outside.Sub(".x.html.99999991.1.tmp"), "x"));
  ASSERT_TRUE(base::Symlink(outside.path(), tmp.Sub("out")));
  ASSERT_TRUE(base::WriteFile(tmp.Sub(".corvanta-ver-00000000000000aa.tmp"), "x"));
  SweepOptions opts;
  opts.version_cutoff = std::chrono::system_clock::now() - std::chrono::hours(1);
  opts.alive = [](long) { return false; };
  EXPECT_TRUE(SweepDeadTemporaries(tmp.path(), opts).empty());
  EXPECT_TRUE(base::Exists(outside.Sub(".x.html.99999991.1.tmp")));
}

TEST(AtomicWriteFile, AWriteOverASpareHoldsExactlyTheNewBytes) {
  base::ScopedTempDir tmp;
  docwrite::SpareTemps spares;
  const std::string target = tmp.Sub("a.html");
  ASSERT_TRUE(base::WriteFile(target, "current page", 0640));
  struct Case {
    const char* name;
    std::string old_bytes, new_bytes;
  } cases[] = {
      {"shorter", std::string(10000, 'o'), "short"},
      {"longer", "tiny", std::string(20000, 'n')},
      {"empty", "some old bytes", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = NextAtomicTempPath(tmp.path(), "a.html");
    ASSERT_TRUE(base::WriteFile(out, c.old_bytes));
    spares.Keep(target, out);
    auto made = AtomicTemp::Make(target, &spares);
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->reused());
    EXPECT_EQ(made->path(), out);
    AtomicWriteOptions opts;
    opts.temp = &*made;
    ASSERT_TRUE(AtomicWriteFile(target, c.new_bytes, opts));
    EXPECT_EQ(base::ReadFile(target).value(), c.new_bytes);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(AtomicWriteNames(tmp.path()), std::vector<std::string>{"a.html"});
  }
  // Without a spare the write makes a new temporary.
  auto made = AtomicTemp::Make(target, &spares);
  ASSERT_TRUE(made);
  EXPECT_FALSE(made->reused());
}

}  // namespace
}  // namespace fernwick::served
