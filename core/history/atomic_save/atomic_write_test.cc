#include "core/history/atomic_save/atomic_write.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/history/atomic_save/spare_temps.h"
#include "lib/base/file_identity.h"
#include "lib/base/file_util.h"

namespace fernwick::docwrite {
namespace {

namespace fs = std::filesystem;

class AtomicWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/docwrite_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    doc_ = dir_ + "/page.html";
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static mode_t Mode(const std::string& path) {
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return st.st_mode & 0777;
  }
  // The names in the folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string dir_, doc_;
};

TEST_F(AtomicWriteTest, KeepsModeAndLeavesNoTemporary) {
  Write(doc_, "old");
  ASSERT_EQ(chmod(doc_.c_str(), 0644), 0);
  ASSERT_TRUE(AtomicWriteFile(doc_, "new bytes"));
  EXPECT_EQ(Read(doc_), "new bytes");
  EXPECT_EQ(Mode(doc_), 0644u);
  EXPECT_EQ(Names(), std::vector<std::string>{"page.html"});

  const std::string fresh = dir_ + "/fresh.html";
  ASSERT_TRUE(AtomicWriteFile(fresh, ""));
  EXPECT_EQ(Read(fresh), "");
  EXPECT_EQ(Mode(fresh), 0600u);
  EXPECT_EQ(Names(), (std::vector<std::string>{"fresh.html", "page.html"}));
}

TEST_F(AtomicWriteTest, KeepsTheDownloadMark) {
  Write(doc_, "old");
  const std::string url = "https://example.com/page.html";
  if (setxattr(doc_.c_str(), "user.xdg.origin.url", url.data(), url.size(), 0) != 0) {
    GTEST_SKIP() << "this file system takes no user attributes: " << strerror(errno);
  }
  ASSERT_TRUE(AtomicWriteFile(doc_, "new"));
  char buf[256];
  ssize_t n = getxattr(doc_.c_str(), "user.xdg.origin.url", buf, sizeof buf);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, n), url);
}

TEST_F(AtomicWriteTest, RetriesTheRename) {
  Write(doc_, "old");
  std::vector<int64_t> waits;
  int attempts = 0;
  WriteEnv env;
  env.sleep = [&](std::chrono::milliseconds ms) { waits.push_back(ms.count()); };
  env.rename = [&](const versions::Folder& dir, std::string_view from, std::string_view to) -> base::Status {
    if (++attempts <= 2) return base::FailErrno("rename", EBUSY);
    return dir.Rename(from, to);
  };
  ASSERT_TRUE(AtomicWriteFile(doc_, "new", env));
  EXPECT_EQ(Read(doc_), "new");
  EXPECT_EQ(waits, (std::vector<int64_t>{0, 5, 15}));
  EXPECT_EQ(Names(), std::vector<std::string>{"page.html"});
}

TEST_F(AtomicWriteTest, FailedRenameLeavesTheDocument) {
  Write(doc_, "old");
  std::vector<int64_t> waits;
  WriteEnv env;
  env.sleep = [&](std::chrono::milliseconds ms) { waits.push_back(ms.count()); };
  env.rename = [](const versions::Folder&, std::string_view, std::string_view) -> base::Status {
    return base::FailErrno("rename", EBUSY);
  };
  auto st = AtomicWriteFile(doc_, "new", env);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message().rfind("rename to target: ", 0), 0u) << st.error().message();
  EXPECT_EQ(st.error().Errno(), EBUSY);
  EXPECT_EQ(waits, (std::vector<int64_t>{0, 5, 15, 40, 100}));
  EXPECT_EQ(Read(doc_), "old");
  EXPECT_EQ(Names(), std::vector<std::string>{"page.html"});
}

// What must be on disk before the new bytes are in place is finished once
// their temporary is flushed; when it fails, nothing is replaced.
TEST_F(AtomicWriteTest, BeforeRenameRunsOnTheFlushedTemporaryAndItsFailureReplacesNothing) {
  Write(doc_, "old");
  for (const bool ready : {false, true}) {
    SCOPED_TRACE(ready);
    int calls = 0;
    auto before_rename = [&]() -> base::Status {
      ++calls;
      EXPECT_EQ(Read(doc_), "old");
      const std::vector<std::string> names = Names();
      EXPECT_EQ(names.size(), 2u);
      for (const std::string& name : names) {
        if (name != "page.html") {
          EXPECT_EQ(Read(dir_ + "/" + name), "new bytes") << name;
        }
      }
      return ready ? base::Ok() : base::Fail("not ready");
    };
    auto st = AtomicWriteFile(doc_, "new bytes", {}, nullptr, before_rename);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(bool(st), ready);
    if (!ready) {
      EXPECT_EQ(st.error().message(), "not ready");
    }
    EXPECT_EQ(Read(doc_), ready ? "new bytes" : "old");
    EXPECT_EQ(Names(), std::vector<std::string>{"page.html"});
  }
}

TEST_F(AtomicWriteTest, ThePlacedIdentityIsTheFilesOnlyWhileEveryLaterWriteShowsInIt) {
  // The temporary a step before its rename: waited on until the file clock
  // is past its modification time (so that the rename is stamped later), or
  // written once more after its flush.
  struct Case {
    const char* what;
    bool written_after_flush;
    bool placed;
  };
  const Case cases[] = {
      {"flushed a tick before the rename", false, true},
      {"written after its flush", true, false},
  };
  for (const Case& c : cases) {
    Write(doc_, "old");
    auto before_rename = [&]() -> base::Status {
      for (const std::string& name : Names()) {
        if (name == "page.html") continue;
        const std::string tmp = dir_ + "/" + name;
        struct stat st;
        EXPECT_EQ(::stat(tmp.c_str(), &st), 0);
        const base::FileIdentity written = base::FileIdentityOf(st);
        while (!base::SettledBefore(base::FileIdentity{.ctime_ns = written.mtime_ns}, base::FileClockNowNs()))
          ::usleep(1000);
        if (c.written_after_flush) {
          std::ofstream(tmp, std::ios::binary | std::ios::app) << "!";
        }
      }
      return base::Ok();
    };
    std::optional<base::FileIdentity> placed = base::FileIdentity{};
    ASSERT_TRUE(AtomicWriteFile(doc_, "new bytes", {}, nullptr, before_rename, &placed)) << c.what;
    EXPECT_EQ(placed.has_value(), c.placed) << c.what;
    if (placed) {
      EXPECT_EQ(*placed, base::RegularFileIdentity(doc_)) << c.what;
      EXPECT_TRUE(base::WrittenBeforePlaced(*placed)) << c.what;
    }
  }
  // A write that fails leaves none.
  std::optional<base::FileIdentity> placed = base::FileIdentity{};
  EXPECT_FALSE(AtomicWriteFile(dir_ + "/gone/page.html", "new", {}, nullptr, {}, &placed));
  EXPECT_FALSE(placed.has_value());
}

TEST_F(AtomicWriteTest, MissingFolderFailsAtCreate) {
  auto st = AtomicWriteFile(dir_ + "/gone/page.html", "new");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message().rfind("create temp file: ", 0), 0u) << st.error().message();
  EXPECT_TRUE(st.error().Is(base::kNotExist));
  EXPECT_EQ(Names(), std::vector<std::string>{});
}

TEST_F(AtomicWriteTest, FolderSyncFailureIsLoggedNotReported) {
  Write(doc_, "old");
  auto log = logging::Logger::New(dir_ + "/log.txt");
  ASSERT_TRUE(log);
  WriteEnv env;
  env.log = log->get();
  env.sync_dir = [](const std::string&) -> base::Status { return base::FailErrno("fsync", EIO); };
  ASSERT_TRUE(AtomicWriteFile(doc_, "new", env));
  EXPECT_EQ(Read(doc_), "new");
  const std::string line = Read(dir_ + "/log.txt");
  EXPECT_NE(line.find("Could not sync the folder of " + doc_ + " after writing it: sync directory: "),
            std::string::npos)
      << line;
}

TEST_F(AtomicWriteTest, ReplacesASymlinkedFolderEntryByName) {
  // The rename works on names inside the folder: a document reached through
  // its folder's real path is replaced in place.
  Write(doc_, "old");
  const std::string link = dir_ + "/alias";
  ASSERT_EQ(symlink(dir_.c_str(), link.c_str()), 0);
  ASSERT_TRUE(AtomicWriteFile(link + "/page.html", "via alias"));
  EXPECT_EQ(Read(doc_), "via alias");
  EXPECT_EQ(Names(), (std::vector<std::string>{"alias", "page.html"}));
}

ino_t Inode(const std::string& path) {
  struct stat st;
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

TEST_F(AtomicWriteTest, WithSparesTheSwappedOutDocumentIsWrittenOverByTheNextWrite) {
  Write(doc_, "first");
  ASSERT_EQ(chmod(doc_.c_str(), 0640), 0);
  const ino_t first = Inode(doc_);
  SpareTemps spares;
  WriteEnv env;
  env.spares = &spares;
  ASSERT_TRUE(AtomicWriteFile(doc_, "second, longer than the first", env));
  EXPECT_EQ(Read(doc_), "second, longer than the first");
  EXPECT_NE(Inode(doc_), first);
  // The first file lies beside it under a temporary's name, as it was.
  std::vector<std::string> names = Names();
  ASSERT_EQ(names.size(), 2u);
  ASSERT_TRUE(names[0].starts_with(kTempPrefix)) << names[0];
  EXPECT_EQ(Read(dir_ + "/" + names[0]), "first");
  EXPECT_EQ(spares.Count(), 1u);
  // The next write goes into that file, cut to its size, with the mode.
  ASSERT_TRUE(AtomicWriteFile(doc_, "third", env));
  EXPECT_EQ(Read(doc_), "third");
  EXPECT_EQ(Inode(doc_), first);
  EXPECT_EQ(Mode(doc_), 0640u);
  names = Names();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(Read(dir_ + "/" + names[0]), "second, longer than the first");
  spares.Clear();
  EXPECT_EQ(Names(), std::vector<std::string>{"page.html"});
}

// Whoever holds the document open when it is swapped out keeps reading the
// bytes it opened, whatever the writes after: a file open elsewhere is never
// written over.
TEST_F(AtomicWriteTest, AReaderOfTheReplacedDocumentNeverSeesItChange) {
  const std::string old_page(100000, 'o');
  struct Case {
    const char* what;
    int flags;
    bool mapped;  // read through a mapping, its descriptor closed
  };
  const Case cases[] = {
      {"open for reading", O_RDONLY, false},
      {"open for writing", O_RDWR, false},
      {"mapped, its descriptor closed", O_RDONLY, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SpareTemps spares;
    WriteEnv env;
    env.spares = &spares;
    Write(doc_, old_page);
    int fd = open(doc_.c_str(), c.flags | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    void* map = nullptr;
    if (c.mapped) {
      map = mmap(nullptr, old_page.size(), PROT_READ, MAP_SHARED, fd, 0);
      ASSERT_NE(map, MAP_FAILED);
      close(fd);
      fd = -1;
    }
    auto seen = [&] {
      if (map) return std::string(static_cast<const char*>(map), old_page.size());
      std::string out(old_page.size() + 1, '\0');
      const ssize_t n = pread(fd, out.data(), out.size(), 0);
      out.resize(n < 0 ? 0 : static_cast<size_t>(n));
      return out;
    };
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(AtomicWriteFile(doc_, std::string(50000 + i, 'n'), env));
      EXPECT_EQ(Read(doc_), std::string(50000 + i, 'n'));
      EXPECT_TRUE(seen() == old_page) << "the reader saw other bytes after write " << i;
    }
    if (map) munmap(map, old_page.size());
    if (fd >= 0) close(fd);
    spares.Clear();
    EXPECT_EQ(Names(), std::vector<std::string>{"page.html"});
  }
}

// What the document's name holds decides whether it is swapped out: only a
// regular file is; a link is replaced by the new file (its target left as
// it was), a missing document is made as a new file would be, and a file
// whose swap is not on disk (its folder not flushed) is not kept.
TEST_F(AtomicWriteTest, WithSparesOnlyARegularDocumentWhoseSwapIsFlushedIsKept) {
  struct Case {
    const char* what;
    std::function<void(const std::string& doc)> make;
    bool sync_fails;
    size_t kept;
    mode_t mode;
  };
  const std::string target = dir_ + "/elsewhere.html";
  auto regular = [](const std::string& doc) {
    Write(doc, "old");
    ASSERT_EQ(chmod(doc.c_str(), 0640), 0);
  };
  const Case cases[] = {
      {"a regular file", regular, false, 1, 0640},
      {"a regular file whose folder is not flushed", regular, true, 0, 0640},
      {"a link to a file",
       [&](const std::string& doc) {
         Write(target, "linked");
         ASSERT_EQ(chmod(target.c_str(), 0604), 0);
         ASSERT_EQ(symlink(target.c_str(), doc.c_str()), 0);
       },
       false, 0, 0604},
      {"missing", [](const std::string&) {}, false, 0, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    ASSERT_TRUE(fs::create_directory(dir_));
    c.make(doc_);
    SpareTemps spares;
    WriteEnv env;
    env.spares = &spares;
    if (c.sync_fails) env.sync_dir = [](const std::string&) -> base::Status { return base::FailErrno("fsync", EIO); };
    auto log = logging::Logger::New(dir_ + "/log.txt");
    ASSERT_TRUE(log);
    env.log = log->get();
    ASSERT_TRUE(AtomicWriteFile(doc_, "new", env));
    EXPECT_FALSE(fs::is_symlink(doc_));
    EXPECT_EQ(Read(doc_), "new");
    EXPECT_EQ(Mode(doc_), c.mode);
    EXPECT_EQ(spares.Count(), c.kept);
    size_t temps = 0;
    for (const std::string& n : Names()) temps += n.starts_with(kTempPrefix);
    EXPECT_EQ(temps, c.kept);
    if (fs::exists(target)) {
      EXPECT_EQ(Read(target), "linked");
    }
  }
}

// The sweep after a crash removes a temporary whose bytes and status both
// predate the cutoff; a spare swapped out since keeps a later status even
// when its bytes are old, and stays.
TEST_F(AtomicWriteTest, TheSweepRemovesLeftoversButNotASpareSwappedOutSince) {
  const std::string leftover = dir_ + "/" + std::string(kTempPrefix) + "123";
  Write(leftover, "half a page");
  Write(doc_, "old page");
  // The old page's bytes predate the cutoff too.
  const struct timespec old_times[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, doc_.c_str(), old_times, 0), 0);
  // The cutoff on the file clock, once both files' last changes lie before it.
  for (const std::string& path : {leftover, doc_}) {
    auto id = base::RegularFileIdentity(path);
    ASSERT_TRUE(id) << path;
    while (!base::SettledBefore(*id, base::FileClockNowNs())) ::usleep(1000);
  }
  const int64_t now = base::FileClockNowNs();
  const struct timespec cutoff = {static_cast<time_t>(now / 1000000000), static_cast<long>(now % 1000000000)};
  SpareTemps spares;
  WriteEnv env;
  env.spares = &spares;
  ASSERT_TRUE(AtomicWriteFile(doc_, "new page", env));
  ASSERT_EQ(spares.Count(), 1u);
  EXPECT_EQ(SweepTemps(dir_, cutoff), 1);
  std::vector<std::string> names = Names();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_NE(dir_ + "/" + names[0], leftover);
  EXPECT_EQ(Read(dir_ + "/" + names[0]), "old page");
  spares.Clear();
}

// Writes bytes to path over spares, as the save road does: with what the
// document is known to hold (known; none: nothing) and the clock past the
// temporary's write before the rename, so that the written file's identity
// is one every later write shows in. Answers that identity.
std::optional<base::FileIdentity> WriteKnowing(const std::string& path, const std::string& bytes,
                                               SpareTemps& spares, const std::optional<KnownBytes>& known) {
  WriteEnv env;
  env.spares = &spares;
  env.known = known;
  const std::string dir = path.substr(0, path.rfind('/'));
  auto settle = [&]() -> base::Status {
    for (const auto& e : fs::directory_iterator(dir)) {
      if (!e.path().filename().string().starts_with(kTempPrefix)) continue;
      struct stat st;
      if (::stat(e.path().c_str(), &st) != 0) continue;
      const base::FileIdentity written = base::FileIdentityOf(st);
      while (!base::SettledBefore(base::FileIdentity{.ctime_ns = written.mtime_ns}, base::FileClockNowNs()))
        ::usleep(1000);
    }
    return base::Ok();
  };
  std::optional<base::FileIdentity> placed;
  EXPECT_TRUE(AtomicWriteFile(path, bytes, env, nullptr, settle, &placed));
  EXPECT_TRUE(placed.has_value());
  return placed;
}

// A page of n bytes, varied so that no two blocks are alike.
std::string Page(size_t n, char salt) {
  std::string out;
  for (size_t i = 0; out.size() < n; ++i) out += fmt::format("<p>{} {}</p>\n", salt, i);
  out.resize(n);
  return out;
}

// With the bytes of the swapped-out file known, each write over it leaves
// exactly its own bytes, whatever it changes.
TEST_F(AtomicWriteTest, AWriteOverASpareWhoseBytesAreKnownLeavesExactlyTheNewBytes) {
  const std::string first = Page(100000, 'a');
  auto edited = [&](std::string page, size_t at, std::string_view text) { return page.replace(at, text.size(), text); };
  struct Case {
    const char* what;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"the first page again", first},
      {"an edit in place", edited(first, 50000, "EDIT")},
      {"edits in place at both ends", edited(edited(first, 0, "<!--start-->"), first.size() - 3, "end")},
      {"a byte inserted", first.substr(0, 4096) + "!" + first.substr(4096)},
      {"longer past the last block", first + Page(5000, 'b')},
      {"cut short inside a block", first.substr(0, 70001)},
      {"cut to one block", first.substr(0, 4096)},
      {"grown back", first},
      {"all different", Page(100000, 'c')},
      {"the same again", Page(100000, 'c')},
  };
  SpareTemps spares;
  Write(doc_, "old");
  std::optional<KnownBytes> known;
  for (const Case& c : cases) {
    auto placed = WriteKnowing(doc_, c.bytes, spares, known);
    EXPECT_EQ(Read(doc_), c.bytes) << c.what;
    if (placed) known = KnownBytes{*placed, base::SharedBytes(c.bytes)};
  }
  EXPECT_EQ(spares.Count(), 1u);
}

// A swapped-out file that was touched after the write that put its known
// bytes there is written whole by the next write over it.
TEST_F(AtomicWriteTest, ASpareTouchedSinceItsKnownBytesIsWrittenWhole) {
  const std::string page = Page(100000, 'a');
  struct Case {
    const char* what;
    bool times_set_back;  // after writing into it, its times are set back
  };
  const Case cases[] = {
      {"written into in place", false},
      {"written into, its times set back", true},
  };
  for (const Case& c : cases) {
    SpareTemps spares;
    Write(doc_, "old");
    auto placed = WriteKnowing(doc_, page, spares, std::nullopt);
    ASSERT_TRUE(placed) << c.what;
    // Another program writes into the page, keeping its size.
    struct stat before;
    ASSERT_EQ(::stat(doc_.c_str(), &before), 0);
    {
      const int fd = ::open(doc_.c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::pwrite(fd, "OUTSIDE", 7, 8192), 7);
      ::close(fd);
    }
    if (c.times_set_back) {
      const struct timespec times[2] = {before.st_atim, before.st_mtim};
      ASSERT_EQ(::utimensat(AT_FDCWD, doc_.c_str(), times, 0), 0);
    }
    // The next write swaps it out, told what it held before.
    auto next = WriteKnowing(doc_, Page(100000, 'b'), spares, KnownBytes{*placed, base::SharedBytes(page)});
    ASSERT_TRUE(next) << c.what;
    // The write after goes into it: the first page again, all of it.
    WriteKnowing(doc_, page, spares, KnownBytes{*next, base::SharedBytes(Page(100000, 'b'))});
    EXPECT_EQ(Read(doc_), page) << c.what;
  }
}

}  // namespace
}  // namespace fernwick::docwrite
