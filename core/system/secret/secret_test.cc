#include "core/system/secret/secret.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "lib/base/process.h"

namespace fernwick::secret {
namespace {
namespace fs = std::filesystem;

TEST(SecretName, Table) {
  for (std::string ok : {std::string("a"), std::string("sync-key"), std::string("0.x_y-z"), std::string(64, 'k')}) {
    EXPECT_TRUE(CheckName(ok)) << ok;
  }
  for (std::string bad : {std::string(""), std::string(65, 'k'), std::string("-a"), std::string(".a"),
                          std::string("Abc"), std::string("a/b")}) {
    auto st = CheckName(bad);
    ASSERT_FALSE(st) << bad;
    EXPECT_TRUE(st.error().Is(kBadName));
  }
  EXPECT_EQ(CheckName("a/b").error().message(), "secret: bad name: \"a/b\"");
  EXPECT_EQ(CheckName("x\"\n\x01").error().message(), "secret: bad name: \"x\\\"\\n\\x01\"");
}

class FileStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("secret-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    store_ = OpenFileStore((dir_ / "secrets").string());
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  std::unique_ptr<Store> store_;
};

TEST_F(FileStoreTest, RoundTripExactBytesAndPrivateMode) {
  EXPECT_EQ(store_->Kind(), "file");
  auto missing = store_->Get("sync-key");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->found);
  EXPECT_TRUE(store_->Delete("sync-key"));

  std::string value = "line one\nwith spaces\n\n";
  ASSERT_TRUE(store_->Set("sync-key", value));
  auto got = store_->Get("sync-key");
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->found);
  EXPECT_EQ(got->value, value);
  EXPECT_EQ(fs::status(dir_ / "secrets").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(dir_ / "secrets" / "sync-key").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "secrets"), fs::directory_iterator()), 1);
  ASSERT_TRUE(store_->Delete("sync-key"));
  EXPECT_FALSE(store_->Get("sync-key")->found);
}

TEST_F(FileStoreTest, RefusesSharedFilesAndLinks) {
  fs::create_directories(dir_ / "secrets");
  std::string path = (dir_ / "secrets" / "k").string();
  std::ofstream(path) << "v";
  ::chmod(path.c_str(), 0640);
  auto got = store_->Get("k");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "secret: " + path + " is readable by other users (mode 640)");
  ASSERT_TRUE(store_->Set("k", "new"));
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  std::string target = (dir_ / "private").string();
  std::ofstream(target) << "v";
  ::chmod(target.c_str(), 0600);
  fs::create_symlink(target, dir_ / "secrets" / "link");
  got = store_->Get("link");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "secret: " + (dir_ / "secrets" / "link").string() + " is not a regular file");
  EXPECT_FALSE(store_->Set("link", "x"));
  EXPECT_TRUE(store_->Get("Bad").error().Is(kBadName));

  // A named pipe is refused at once, not waited on.
  std::string fifo = (dir_ / "secrets" / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  got = store_->Get("pipe");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "secret: " + fifo + " is not a regular file");
}

// The keyring store needs a Secret Service. The outer test starts a private
// D-Bus session with gnome-keyring and runs the inner test in it.
TEST(KeyringStore, UnderPrivateSession) {
  if (std::getenv("FW_SECRET_INNER")) GTEST_SKIP() << "outer test only";
  for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon"}) {
    if (!base::LookPath(tool)) GTEST_SKIP() << tool << " is not installed, so no Secret Service can run here";
  }
  fs::path home = fs::temp_directory_path() / ("secret-keyring-" + std::to_string(::getpid()));
  fs::create_directories(home);
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  std::string script = std::string("echo -n test | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec '") +
                       self + "' --gtest_filter=KeyringStore.Inner";
  base::ProcessOptions opts;
  opts.argv = {"dbus-run-session", "--", "bash", "-c", script};
  opts.env = {{"HOME", home.string()}, {"XDG_DATA_HOME", (home / "data").string()},
              {"XDG_RUNTIME_DIR", home.string()}, {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
              {"FW_SECRET_INNER", "1"}};
  auto r = base::Run(opts, "", std::chrono::seconds(60));
  // The keyring daemon may still be removing its own files as the session
  // ends: clean up without failing on entries that vanish meanwhile.
  std::error_code ec;
  fs::remove_all(home, ec);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->status.ok()) << r->out << r->err;
  EXPECT_NE(r->out.find("[  PASSED  ] 1 test"), std::string::npos) << r->out;
}

TEST(KeyringStore, Inner) {
  if (!std::getenv("FW_SECRET_INNER")) GTEST_SKIP() << "runs inside the private session of UnderPrivateSession";
  auto store = Open("test-profile", "");
  ASSERT_TRUE(store);
  EXPECT_EQ((*store)->Kind(), "system");
  EXPECT_FALSE((*store)->Get("sync-key")->found);
  EXPECT_TRUE((*store)->Delete("sync-key"));
  EXPECT_EQ((*store)->Set("sync-key", "has space").error().message(),
            "secret: value has characters the keyring line cannot carry");
  EXPECT_FALSE((*store)->Set("sync-key", "a\nb"));
  std::string big(1000, 'Z');
  ASSERT_TRUE((*store)->Set("sync-key", big));
  EXPECT_EQ((*store)->Get("sync-key")->value, big);
  ASSERT_TRUE((*store)->Set("sync-key", "v2+/=~"));
  EXPECT_EQ((*store)->Get("sync-key")->value, "v2+/=~");
  ASSERT_TRUE((*store)->Delete("sync-key"));
  EXPECT_FALSE((*store)->Get("sync-key")->found);
  EXPECT_FALSE(Open("Bad Profile", ""));
}

}  // namespace
}  // namespace fernwick::secret
