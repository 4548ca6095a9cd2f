#include <sys/stat.h>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/uploads/names.h"
#include "core/uploads/store.h"
#include "lib/base/crypto.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::uploads {
namespace {

namespace fp = base::filepath;

TEST(UploadNames, SplitFolderAndSegment) {
  struct Case {
    std::string in, stem, ext;
  } split[] = {
      {"C:\\Photos\\Beach.JPG", "Beach", ".JPG"}, {".env", "env", ""},      {"archive.tar.gz", "archive.tar", ".gz"},
      {"", "file", ""},                            {"...", "file", ""},      {"a/b/.x.png", "x", ".png"},
      {std::string("ph\0oto.png", 10), "photo", ".png"}, {".png.", "png", "."},
  };
  for (const auto& c : split) {
    auto s = SplitUploadName(c.in);
    EXPECT_EQ(s.stem, c.stem) << c.in;
    EXPECT_EQ(s.ext, c.ext) << c.in;
  }
  struct Folder {
    std::string path, want;
  } folders[] = {
      {"/h/Trip Plan (2024).html", "assets-trip-plan-2024"}, {"/h/Über.fernwick", "assets-ber"},
      {"/h/plan.HTML", "assets-plan"},                      {"/h/--.html", "assets-document"},
      {"/h/a--b__c.txt", "assets-a-b__c-txt"},              {"/h/notes.xhtml", "assets-notes"},
  };
  for (const auto& f : folders) EXPECT_EQ(AssetsFolderName(f.path), f.want) << f.path;
  EXPECT_EQ(AssetsDirFor("/d/Trip Plan.html"), std::make_pair(std::string("/d/assets-Trip Plan"),
                                                               std::string("assets-Trip Plan")));
  EXPECT_EQ(AssetsDirFor("/d/data.json").second, "assets-data.json");
  EXPECT_EQ(HostPathSegment("my photo-ä~.png"), "my%20photo-%C3%A4~.png");
  EXPECT_EQ(UploadDigest("k", "assets-a", "x"), base::HmacSha256Hex("k", std::string("assets-a\0x", 10)));
  EXPECT_NE(UploadDigest("k", "assets-a", "x"), UploadDigest("k", "assets-b", "x"));
}

class Library : public ::testing::Test {
 protected:
  base::ScopedTempDir tmp{"fw-uploads-"};
  std::string lib = tmp.Sub("lib");
  void SetUp() override { ASSERT_TRUE(base::MkdirAll(lib, 0755)); }
};

TEST_F(Library, KeyIsMadeOnceAndWrongLengthsFail) {
  auto k1 = LoadOrCreateLibraryKey(lib);
  ASSERT_TRUE(k1) << k1.error().message();
  EXPECT_EQ(k1->size(), 32u);
  auto st = base::Stat(fp::Join(lib, ".library-key"));
  ASSERT_TRUE(st);
  EXPECT_EQ(st->mode & 0777, 0600u);
  EXPECT_EQ(*LoadOrCreateLibraryKey(lib), *k1);
  // Racing creators agree on one key; no temporary file stays.
  base::ScopedTempDir other{"fw-uploads-race-"};
  std::vector<std::string> keys(8);
  std::vector<std::thread> ts;
  for (size_t i = 0; i < keys.size(); ++i)
    ts.emplace_back([&, i] { keys[i] = LoadOrCreateLibraryKey(other.path()).value_or(""); });
  for (auto& t : ts) t.join();
  for (const auto& k : keys) EXPECT_EQ(k, keys[0]);
  EXPECT_EQ(base::ListDir(other.path())->size(), 1u);

  ASSERT_TRUE(base::WriteFile(fp::Join(lib, ".library-key"), std::string(31, 'k')));
  auto bad = LoadOrCreateLibraryKey(lib);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "uploads: .library-key in " + lib + " is 31 bytes, want 32: delete it and upload again");
  EXPECT_EQ(base::ReadFile(fp::Join(lib, ".library-key"))->size(), 31u);  // never replaced
}

TEST_F(Library, SameContentOneFileOtherContentLongerName) {
  const std::string key(32, 'k');
  auto a = StoreUpload(lib, "assets-plan", "photo", ".png", key, "PNGDATA");
  ASSERT_TRUE(a) << a.error().message();
  const std::string digest = UploadDigest(key, "assets-plan", "PNGDATA");
  EXPECT_EQ(*a, "photo-" + digest.substr(0, 32) + ".png");
  EXPECT_EQ(*StoreUpload(lib, "assets-plan", "photo", ".png", key, "PNGDATA"), *a);
  const std::string dir = fp::Join(lib, "assets-plan");
  EXPECT_EQ(base::ListDir(dir)->size(), 1u);
  EXPECT_EQ(base::Stat(fp::Join(dir, *a))->mode & 0777, 0644u);
  EXPECT_EQ(base::Stat(dir)->mode & 0777, 0755u);

  // A name taken by other bytes moves on to 34 digits.
  const std::string digest2 = UploadDigest(key, "assets-plan", "OTHER");
  ASSERT_TRUE(base::WriteFile(fp::Join(dir, "photo-" + digest2.substr(0, 32) + ".png"), "squatter", 0644));
  EXPECT_EQ(*StoreUpload(lib, "assets-plan", "photo", ".png", key, "OTHER"), "photo-" + digest2.substr(0, 34) + ".png");

  // The assets folder must be a real folder.
  ASSERT_TRUE(base::Symlink(tmp.path(), fp::Join(lib, "assets-link")));
  auto refused = StoreUpload(lib, "assets-link", "photo", ".png", key, "X");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "uploads: assets-link is not a folder");
  ASSERT_TRUE(base::WriteFile(fp::Join(lib, "assets-file"), "x"));
  EXPECT_FALSE(StoreUpload(lib, "assets-file", "photo", ".png", key, "X"));
}

}  // namespace
}  // namespace fernwick::uploads
