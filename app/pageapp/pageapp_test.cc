#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/pageapp/find_library.h"
#include "app/pageapp/load_library.h"
#include "core/apps/launchers/apphost_key.h"
#include "lib/base/crypto.h"
#include "lib/base/file_util.h"

namespace fernwick::pageapp {
namespace {

TEST(ReadAppJSON, TheTwoTextsAndTheirRules) {
  base::ScopedTempDir temp("appjson-");
  const std::string& dir = temp.path();
  struct Case {
    std::string text;
    int want;
  } cases[] = {
      {pageapps::AppJSONText("0123456789abcdef"), 0},
      {R"({"hostBundleId":"com.fernwick.Fernwick","teamId":"AB12CD34EF"})", 0},
      {R"({"hostBundleId":"com.fernwick.Fernwick"})", kBadAppJSON},
      {R"({"hostBundleId":"com.fernwick.Fernwick","teamId":"ab12CD34EF"})", kBadAppJSON},
      {R"({"hostBundleId":"com.fernwick.Fernwick","teamId":"AB12CD34E"})", kBadAppJSON},
      {R"({"hostBundleId":"com.fernwick.Fernwick","teamId":"AB12CD34EFG"})", kBadAppJSON},
      {R"({"hostBundleId":"","teamId":"AB12CD34EF"})", kBadAppJSON},
      {R"({"hostBundleId":")" + std::string(256, 'x') + R"(","teamId":"AB12CD34EF"})", kBadAppJSON},
      {R"({"hostBundleId":1,"teamId":"AB12CD34EF"})", kBadAppJSON},
      {R"(["hostBundleId"])", kBadAppJSON},
      {"not json", kBadAppJSON},
  };
  for (const auto& c : cases) {
    std::string path = dir + "/app.json";
    ASSERT_TRUE(base::WriteFile(path, c.text));
    ::chmod(path.c_str(), 0644);
    AppJSON got;
    EXPECT_EQ(ReadAppJSON(path, &got), c.want) << c.text;
  }
  AppJSON got;
  EXPECT_EQ(ReadAppJSON(dir + "/gone.json", &got), kBadAppJSON);
  EXPECT_EQ(pageapps::AppHostTeam().size(), 10u);
}

TEST(OrderHosts, TrashDroppedThenSystemThenHomeThenTheRest) {
  std::vector<std::string> paths{
      "/media/stick/fernwick",
      "/home/p/.local/share/Trash/files/fernwick",
      "/home/p/.local/lib/fernwick",
      "/opt/fernwick",
      "/mnt/.Trash-1000/files/fernwick",
      "/usr/lib/fernwick",
      "/Volumes/x/.Trashes/501/fernwick",
      "/home/p/build",
      "/home/p/.Trash/fernwick",
  };
  EXPECT_EQ(OrderHosts(paths, "/home/p"), (std::vector<size_t>{3, 5, 2, 0, 7}));
  EXPECT_EQ(OrderHosts(paths, ""), (std::vector<size_t>{3, 5, 0, 2, 7}));
}

class Library : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
    key_ = *base::Ed25519Generate();
    lib_ = dir_ + "/" + std::string(kLibraryName);
  }
  void Put(const std::string& bytes, const std::string& seed, mode_t mode = 0644) {
    ASSERT_TRUE(base::WriteFile(lib_, bytes));
    ASSERT_TRUE(base::WriteFile(lib_ + ".sig", *base::Ed25519Sign(seed, base::Sha256(bytes))));
    ::chmod(lib_.c_str(), mode);
    ::chmod((lib_ + ".sig").c_str(), 0644);
  }
  base::ScopedTempDir temp_{"lib-"};
  std::string dir_, lib_;
  base::Ed25519KeyPair key_;
};

TEST_F(Library, OnlyAPlainFileOfOursSignedByTheKeyPasses) {
  CheckedLibrary out;
  Put("library bytes", key_.private_key);
  EXPECT_EQ(CheckLibrary(lib_, key_.public_key, &out), 0);
  EXPECT_EQ(out.bytes, "library bytes");
  EXPECT_EQ(FirstLibrary({"/nonexistent", dir_}, key_.public_key, &out), 0);
  EXPECT_EQ(out.path, lib_);

  auto other = *base::Ed25519Generate();
  Put("library bytes", other.private_key);
  EXPECT_EQ(CheckLibrary(lib_, key_.public_key, &out), kUnverified) << "a foreign signature";
  Put("library bytes", key_.private_key, 0664);
  EXPECT_EQ(CheckLibrary(lib_, key_.public_key, &out), kUnverified) << "group-writable";
  Put("library bytes", key_.private_key, 0646);
  EXPECT_EQ(CheckLibrary(lib_, key_.public_key, &out), kUnverified) << "writable by others";
  Put("library bytes", key_.private_key);
  ASSERT_TRUE(base::WriteFile(lib_ + ".sig", "short"));
  EXPECT_EQ(CheckLibrary(lib_, key_.public_key, &out), kUnverified) << "a short signature";

  // A link to a good library is not followed.
  std::string real = dir_ + "/real";
  ASSERT_EQ(::mkdir(real.c_str(), 0755), 0);
  Put("library bytes", key_.private_key);
  ASSERT_EQ(::rename(lib_.c_str(), (real + "/lib.so").c_str()), 0);
  ASSERT_EQ(::symlink((real + "/lib.so").c_str(), lib_.c_str()), 0);
  EXPECT_EQ(CheckLibrary(lib_, key_.public_key, &out), kUnverified) << "a link";
  EXPECT_EQ(FirstLibrary({}, key_.public_key, &out), kUnverified);
}

TEST(LoadChecked, BytesThatAreNoLibraryDoNotLoad) {
  Loaded l = LoadChecked("#!/bin/sh\necho not a library\n");
  EXPECT_EQ(l.code, kNotLoaded);
  EXPECT_FALSE(l.why.empty());
}

}  // namespace
}  // namespace fernwick::pageapp
