#include "core/history/atomic_save/atomic_write.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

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

}  // namespace
}  // namespace fernwick::docwrite
