#include "core/history/atomic_save/spare_temps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::docwrite {
namespace {

std::vector<std::string> SpareDirNames(const std::string& dir) {
  std::vector<std::string> out;
  auto listed = base::ListDir(dir);
  EXPECT_TRUE(listed) << dir;
  if (listed)
    for (auto& e : *listed) out.push_back(e.name);
  std::sort(out.begin(), out.end());
  return out;
}

bool SpareExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

TEST(SpareTemps, AKeptFileIsTakenOnceForItsTargetOnly) {
  base::ScopedTempDir tmp;
  SpareTemps spares;
  const std::string target = tmp.Sub("a.html"), out = tmp.Sub(".a.html.1.1.tmp");
  ASSERT_TRUE(base::WriteFile(out, "old page"));
  spares.Keep(target, out);
  EXPECT_EQ(spares.Count(), 1u);
  EXPECT_FALSE(spares.Take(tmp.Sub("b.html")));
  auto taken = spares.Take(target);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->first, out);
  // Open for writing, at its start.
  ASSERT_EQ(::write(taken->second, "new", 3), 3);
  ::close(taken->second);
  EXPECT_EQ(base::ReadFile(out).value(), "new page");
  EXPECT_EQ(spares.Count(), 0u);
  EXPECT_FALSE(spares.Take(target));
}

// A clean stop removes what is kept, but not a file put in a spare's place
// since (its identity is not the one kept).
TEST(SpareTemps, ClearRemovesTheKeptFilesOnly) {
  base::ScopedTempDir tmp;
  SpareTemps spares;
  const std::string a = tmp.Sub(".a.html.1.1.tmp"), b = tmp.Sub(".b.html.1.2.tmp");
  ASSERT_TRUE(base::WriteFile(a, "old a"));
  ASSERT_TRUE(base::WriteFile(b, "old b"));
  spares.Keep(tmp.Sub("a.html"), a);
  spares.Keep(tmp.Sub("b.html"), b);
  ASSERT_EQ(::unlink(b.c_str()), 0);
  ASSERT_TRUE(base::WriteFile(b, "someone else's"));
  spares.Clear();
  EXPECT_EQ(spares.Count(), 0u);
  EXPECT_EQ(SpareDirNames(tmp.path()), (std::vector<std::string>{".b.html.1.2.tmp"}));
}

// What makes a kept file unfit to be written over: each case acts on the
// kept file between its keeping and its taking (or before its keeping).
TEST(SpareTemps, AFileThatOthersMaySeeChangeIsNotWrittenOver) {
  struct Case {
    const char* name;
    std::function<void(const std::string& out, const std::string& dir)> before_keep, after_keep;
    bool removed;  // whether the kept file is gone afterwards
  } cases[] = {
      // Written by someone since it was kept: its bytes are not ours to drop.
      {"written since", nullptr, [](const std::string& out, const std::string&) {
         ASSERT_TRUE(base::WriteFile(out, "someone else's", 0600));
       }, false},
      {"touched since", nullptr, [](const std::string& out, const std::string&) {
         const struct timespec times[2] = {{0, UTIME_NOW}, {12345, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, out.c_str(), times, 0), 0);
       }, false},
      // A second name would see the new bytes.
      {"linked before kept", [](const std::string& out, const std::string& dir) {
         ASSERT_EQ(::link(out.c_str(), (dir + "/other.html").c_str()), 0);
       }, nullptr, true},
      {"linked since", nullptr, [](const std::string& out, const std::string& dir) {
         ASSERT_EQ(::link(out.c_str(), (dir + "/other.html").c_str()), 0);
       }, false},
      {"replaced by a folder", nullptr, [](const std::string& out, const std::string&) {
         ASSERT_EQ(::unlink(out.c_str()), 0);
         ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
       }, false},
      {"removed since", nullptr, [](const std::string& out, const std::string&) {
         ASSERT_EQ(::unlink(out.c_str()), 0);
       }, true},
      // Marks a new file would not carry.
      {"has a user attribute", [](const std::string& out, const std::string&) {
         ASSERT_EQ(::setxattr(out.c_str(), "user.xdg.origin.url", "x", 1, 0), 0);
       }, nullptr, true},
  };
  base::ScopedTempDir probe;
  ASSERT_TRUE(base::WriteFile(probe.Sub("f"), ""));
  const bool user_attrs = ::setxattr(probe.Sub("f").c_str(), "user.probe", "x", 1, 0) == 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!user_attrs && std::string_view(c.name) == "has a user attribute") continue;
    base::ScopedTempDir tmp;
    SpareTemps spares;
    const std::string target = tmp.Sub("a.html"), out = tmp.Sub(".a.html.1.1.tmp");
    ASSERT_TRUE(base::WriteFile(out, "old page", 0600));
    if (c.before_keep) c.before_keep(out, tmp.path());
    spares.Keep(target, out);
    if (c.after_keep) c.after_keep(out, tmp.path());
    EXPECT_FALSE(spares.Take(target));
    EXPECT_EQ(spares.Count(), 0u);
    EXPECT_EQ(SpareExists(out), !c.removed);
    // A second name keeps the bytes it holds.
    if (base::RegularFileIdentity(tmp.Sub("other.html"))) {
      EXPECT_EQ(base::ReadFile(tmp.Sub("other.html")).value_or(""), "old page");
    }
  }
}

TEST(SpareTemps, AFileOpenElsewhereIsRemovedNotWrittenOver) {
  base::ScopedTempDir tmp;
  SpareTemps spares;
  const std::string target = tmp.Sub("a.html"), out = tmp.Sub(".a.html.1.1.tmp");
  ASSERT_TRUE(base::WriteFile(out, "old page"));
  // A reader that opened the page before it was swapped out.
  const int reader = ::open(out.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  spares.Keep(target, out);
  EXPECT_FALSE(spares.Take(target));
  EXPECT_FALSE(SpareExists(out));
  char buf[16] = {};
  EXPECT_EQ(::read(reader, buf, sizeof buf), 8);
  EXPECT_EQ(std::string(buf), "old page");
  ::close(reader);
}

TEST(SpareTemps, KeepingIsBoundedAndReplacesTheTargetsLastSpare) {
  base::ScopedTempDir tmp;
  std::vector<std::string> outs;
  {
    SpareTemps spares;
    for (size_t i = 0; i <= kSpareTempEntries; ++i) {
      outs.push_back(tmp.Sub(fmt::format(".p{}.html.1.{}.tmp", i, i)));
      ASSERT_TRUE(base::WriteFile(outs.back(), "page"));
      spares.Keep(tmp.Sub(fmt::format("p{}.html", i)), outs.back());
    }
    // The oldest went first.
    EXPECT_EQ(spares.Count(), kSpareTempEntries);
    EXPECT_FALSE(SpareExists(outs[0]));
    EXPECT_FALSE(spares.Take(tmp.Sub("p0.html")));
    // A second spare of one target replaces its first.
    const std::string again = tmp.Sub(".p1.html.1.99.tmp");
    ASSERT_TRUE(base::WriteFile(again, "page"));
    spares.Keep(tmp.Sub("p1.html"), again);
    EXPECT_FALSE(SpareExists(outs[1]));
    EXPECT_EQ(spares.Count(), kSpareTempEntries);
    // Too large a file is not kept.
    const std::string large = tmp.Sub(".big.html.1.1.tmp");
    ASSERT_TRUE(base::WriteFile(large, ""));
    ASSERT_EQ(::truncate(large.c_str(), kSpareTempBytes + 1), 0);
    spares.Keep(tmp.Sub("big.html"), large);
    EXPECT_FALSE(SpareExists(large));
    EXPECT_EQ(spares.Count(), kSpareTempEntries);
  }
  // The registry's end removes what it kept.
  EXPECT_EQ(SpareDirNames(tmp.path()), std::vector<std::string>{});
}

// A spare keeps the bytes it was known to hold only when it is still that
// file unwritten, and the newest spares keep theirs up to the bound.
TEST(SpareTemps, KnownBytesAreKeptForUnwrittenSparesUpToTheirBound) {
  base::ScopedTempDir tmp;
  SpareTemps spares;
  constexpr size_t kSize = 12 << 20;  // three of them pass the bound
  static_assert(3 * int64_t{kSize} > kSpareHeldBytes && 2 * int64_t{kSize} <= kSpareHeldBytes);
  const base::SharedBytes bytes(std::string(kSize, 'p'));
  struct Case {
    std::string name;
    bool written_since;  // written into after its identity was taken
    bool keeps;          // what Take finds held
  };
  // Kept in this order, oldest first.
  const std::vector<Case> cases = {
      {"oldest, past the bound", false, false},
      {"newer", false, true},
      {"written since", true, false},
      {"newest", false, true},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string out = tmp.Sub(fmt::format(".fernwick-save-{}", i));
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, kSize), 0);  // (sparse: the bytes are not checked)
    ::close(fd);
    const std::optional<base::FileIdentity> id = base::RegularFileIdentity(out);
    ASSERT_TRUE(id);
    if (cases[i].written_since) {
      struct timespec later[2] = {{0, UTIME_OMIT}, {id->mtime_ns / 1'000'000'000 + 5, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, out.c_str(), later, 0), 0);
    }
    const KnownBytes known{*id, bytes};
    spares.Keep(tmp.Sub(cases[i].name), out, &known);
  }
  for (const Case& c : cases) {
    base::SharedBytes held("stale");
    auto taken = spares.Take(tmp.Sub(c.name), &held);
    ASSERT_TRUE(taken) << c.name;
    ::close(taken->second);
    EXPECT_EQ(held.size(), c.keeps ? kSize : 0u) << c.name;
  }
}

}  // namespace
}  // namespace fernwick::docwrite
