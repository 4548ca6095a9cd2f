#include "core/apps/channel/socket_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "lib/base/crypto.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::pageapps {
namespace {

namespace fp = base::filepath;

class SocketPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = *base::MakeTempDir("sockpath-");
    runtime_ = fp::Join(dir_, "run");
    ASSERT_TRUE(base::MkdirAll(runtime_, 0700));
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_RUNTIME_DIR");
    (void)base::RemoveAll(dir_);
  }
  // A configuration folder whose apps/sock path has n bytes.
  std::string ConfigFor(size_t n) {
    std::string c = fp::Join(dir_, "c");
    c += std::string(n - c.size() - std::string("/apps/sock").size(), 'x');
    return c;
  }
  std::string dir_, runtime_;
};

TEST_F(SocketPathTest, LongPathsMoveToAPrivateRuntimeFolder) {
  std::string c99 = ConfigFor(99);
  EXPECT_EQ(SocketPath(c99), c99 + "/apps/sock");
  std::string c100 = ConfigFor(100);
  std::string moved = SocketPath(c100);
  EXPECT_EQ(moved, runtime_ + "/fernwick-apps-" + base::Sha256Hex(c100).substr(0, 8) + "/sock");
  EXPECT_EQ(SocketPath(c100), moved);

  for (const std::string& path : {c99 + "/apps/sock", moved}) {
    auto fd = Listen(path);
    ASSERT_TRUE(fd) << fd.error().message();
    struct stat st{}, dst{};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    ASSERT_EQ(::lstat(fp::Dir(path).c_str(), &dst), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(dst.st_mode & 07777, 0700u);
    ::close(*fd);
    // A stale socket is replaced at the next start.
    auto again = Listen(path);
    ASSERT_TRUE(again) << again.error().message();
    ::close(*again);
  }
}

TEST_F(SocketPathTest, ALinkInPlaceOfTheFolderIsRefused) {
  std::string c100 = ConfigFor(100);
  std::string path = SocketPath(c100);
  std::string elsewhere = fp::Join(dir_, "elsewhere");
  ASSERT_TRUE(base::MkdirAll(elsewhere, 0777));
  ASSERT_TRUE(base::Symlink(elsewhere, fp::Dir(path)));
  auto fd = Listen(path);
  ASSERT_FALSE(fd);
  EXPECT_NE(fd.error().message().find("is not a folder"), std::string::npos) << fd.error().message();
  EXPECT_FALSE(base::Exists(fp::Join(elsewhere, "sock")));
}

TEST_F(SocketPathTest, ASharedFolderIsRefusedAndSaysSo) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string kept = tmp ? tmp : "";
  const std::string shared = fp::Join(dir_, "shared"), own = fp::Join(dir_, "own");
  ASSERT_TRUE(base::MkdirAll(shared, 0700) && base::MkdirAll(own, 0700));
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  struct Case {
    std::string name, tmpdir, folder;  // tmpdir "": unset
    bool opens;
  } cases[] = {
      {"neither variable set", "", "/tmp", false},
      {"TMPDIR writable by every account", shared, shared, false},
      {"TMPDIR of this account", own, own, true},
  };
  unsetenv("XDG_RUNTIME_DIR");
  const std::string c100 = ConfigFor(100);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.tmpdir.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", c.tmpdir.c_str(), 1);
    }
    const std::string path = SocketPath(c100);
    EXPECT_EQ(fp::Dir(fp::Dir(path)), c.folder);
    auto fd = Listen(path);
    EXPECT_EQ(fd.has_value(), c.opens);
    if (fd) {
      ::close(*fd);
      continue;
    }
    EXPECT_EQ(fd.error().message(), "pageapps: " + c.folder +
                                        " is shared with other accounts, so the launcher socket is not opened there; "
                                        "set XDG_RUNTIME_DIR or TMPDIR to a folder of your own");
    EXPECT_FALSE(base::Exists(fp::Dir(path)));
  }
  if (tmp) {
    setenv("TMPDIR", kept.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

}  // namespace
}  // namespace fernwick::pageapps
