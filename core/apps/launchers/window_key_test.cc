#include "core/apps/launchers/window_key.h"

#include <sys/stat.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "lib/base/encoding.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/process.h"
#include "lib/base/random_bytes.h"
#include "lib/base/strings.h"

namespace fernwick::pageapps {
namespace {

namespace fp = base::filepath;

class WindowSecretTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = *base::MakeTempDir("window-key-"); }
  void TearDown() override { (void)base::RemoveAll(dir_); }
  std::string file() const { return fp::Join(dir_, "apps", "window-secret"); }
  std::string dir_;
};

TEST_F(WindowSecretTest, MadeOnceAndKeptAcrossCalls) {
  auto first = WindowSecret(dir_);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->size(), 32u);
  auto info = base::Lstat(file());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->perm(), 0600u);
  EXPECT_EQ(*base::ReadFile(file()), *first);
  EXPECT_EQ(*WindowSecret(dir_), *first);
}

TEST_F(WindowSecretTest, WrongLengthIsReplacedAndAFolderIsAnError) {
  ASSERT_TRUE(base::MkdirAll(fp::Join(dir_, "apps")));
  for (size_t n : {size_t{31}, size_t{33}, size_t{0}}) {
    std::string old(n, 'x');
    ASSERT_TRUE(base::WriteFile(file(), old));
    auto got = WindowSecret(dir_);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), 32u) << n;
    EXPECT_EQ(*base::ReadFile(file()), *got) << n;
  }
  ASSERT_TRUE(base::Remove(file()));
  ASSERT_TRUE(base::MkdirAll(file()));
  EXPECT_FALSE(WindowSecret(dir_));
  EXPECT_TRUE(base::IsDir(file()));
}

TEST(WindowKey, IsTheHmacPrefixThatOpensslComputes) {
  std::string secret = base::RandomBytes(32);
  auto openssl = base::LookPath("openssl");
  ASSERT_TRUE(openssl);
  for (std::string id : {"0123456789abcdef", "fedcba9876543210"}) {
    auto run = base::Run({*openssl, "dgst", "-sha256", "-mac", "HMAC", "-macopt", "hexkey:" + base::HexEncode(secret)},
                         "wisp-window:" + id, std::chrono::seconds(60));
    ASSERT_TRUE(run);
    ASSERT_TRUE(run->status.ok()) << run->err;
    std::string out = base::TrimSpace(run->out);
    std::string want = out.substr(out.rfind(' ') + 1).substr(0, 32);
    EXPECT_EQ(WindowKey(secret, id), want) << id;
  }
  EXPECT_NE(WindowKey(secret, "0123456789abcdef"), WindowKey(secret, "fedcba9876543210"));
  EXPECT_EQ(WindowKey("", "0123456789abcdef"), "");
}

TEST(WindowKey, CookieMustEqualTheWholeKey) {
  std::string key = "0123456789abcdef0123456789abcdef";
  EXPECT_TRUE(WindowCookieMatches(key, key));
  EXPECT_FALSE(WindowCookieMatches(key.substr(0, 31), key));
  EXPECT_FALSE(WindowCookieMatches(key + "0", key));
  EXPECT_FALSE(WindowCookieMatches("", key));
  EXPECT_FALSE(WindowCookieMatches("", ""));
  EXPECT_FALSE(WindowCookieMatches("1123456789abcdef0123456789abcdef", key));
}

}  // namespace
}  // namespace fernwick::pageapps
