#include "core/served/assets/product_fs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "lib/base/crypto.h"
#include "lib/base/file_util.h"
#include "lib/base/time_format.h"

namespace fernwick::servedassets {
namespace {

namespace fs = std::filesystem;

TEST(ProductFS, EveryFileCarriesTheLocksTimeAndFoldersNone) {
  const ProductFS& p = Product();
  auto a = p.Stat("assets/favicon.png");
  auto b = p.Stat("assets/favicon.png");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->mod_time, b->mod_time);
  EXPECT_EQ(a->mod_time, *base::ParseRFC3339(p.lock().committed_at));
  auto runtime_file = p.Stat("src/main/offline-runtime/manifest.json");
  ASSERT_TRUE(runtime_file);
  EXPECT_EQ(runtime_file->mod_time, p.mod_time());
  auto dir = p.Stat("assets");
  ASSERT_TRUE(dir);
  EXPECT_TRUE(dir->is_dir);
  EXPECT_EQ(dir->mod_time, SysTime{});
}

TEST(ProductFS, RoutesTheRuntimeTree) {
  const ProductFS& p = Product();
  auto manifest = p.ReadFile("src/main/offline-runtime/manifest.json");
  ASSERT_TRUE(manifest);
  EXPECT_EQ(*manifest, *p.runtime().ReadFile("lock.json"));
  auto lock = p.ReadFile("src/main/offline-runtime/lock.json");
  ASSERT_FALSE(lock);
  EXPECT_TRUE(lock.error().Is(base::kNotExist));
  auto slash = p.ReadFile("/assets/favicon.ico");
  ASSERT_FALSE(slash);
  EXPECT_TRUE(slash.error().Is(base::kInvalid));
  EXPECT_EQ(slash.error().message(), "assets: open /assets/favicon.ico: invalid argument");
  for (const char* bad : {"", "a//b", "a/./b", "../x", "assets/"}) EXPECT_FALSE(ValidPath(bad)) << bad;
  EXPECT_TRUE(ValidPath("."));
}

TEST(ProductFS, CarriesTheTreesFiles) {
  const char* src = std::getenv("FW_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  auto png = base::ReadFile(std::string(src) + "/files/served-assets/assets/favicon.png");
  ASSERT_TRUE(png);
  EXPECT_EQ(*Product().ReadFile("assets/favicon.png"), *png);
  for (const char* name : {"assets/favicon.ico", "assets/favicon.svg", "src/main/assets/sync-worker.js",
                           "src/main/assets/sync-data-worker.js", "src/main/templates/directory-listing.css"})
    EXPECT_TRUE(Product().ReadFile(name)) << name;
}

// The committed lock record must describe exactly the committed tree: every
// file with its digest and size, and nothing else.
TEST(ProductFS, LockRecordAgreesWithTheTree) {
  const char* src = std::getenv("FW_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  const fs::path tree = fs::path(src) / "files/served-assets";
  auto text = base::ReadFile((fs::path(src) / "files/served-assets.lock.json").string());
  ASSERT_TRUE(text);
  auto lock = ParseLock(*text);
  ASSERT_TRUE(lock) << lock.error().message();
  size_t seen = 0;
  for (const auto& e : fs::recursive_directory_iterator(tree)) {
    if (!e.is_regular_file()) continue;
    std::string rel = fs::relative(e.path(), tree).generic_string();
    auto it = lock->files.find(rel);
    ASSERT_NE(it, lock->files.end()) << rel << " is not in the lock record";
    auto bytes = base::ReadFile(e.path().string());
    ASSERT_TRUE(bytes);
    EXPECT_EQ(it->second.sha256, base::Sha256Hex(*bytes)) << rel;
    EXPECT_EQ(it->second.bytes, static_cast<int64_t>(bytes->size())) << rel;
    seen++;
  }
  EXPECT_EQ(seen, lock->files.size()) << "the lock record lists files the tree lacks";
  EXPECT_EQ(lock->commit.size(), 40u);
}

TEST(ProductFS, BrokenLockRecordsAreRefused) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"{", "files/served-assets.lock.json: "},
      {R"({"local":{"committedAt":"2026-01-01T00:00:00Z"},"files":{}})",
       "files/served-assets.lock.json lists no files"},
      {R"({"local":{"committedAt":"yesterday"},"files":{}})", "files/served-assets.lock.json: local.committedAt"},
  };
  for (const Case& c : cases) {
    auto lock = ParseLock(c.text);
    ASSERT_FALSE(lock) << c.text;
    EXPECT_TRUE(lock.error().message().starts_with(c.error)) << lock.error().message();
  }
  auto missing = ProductFS::Make(wispruntime::Tree::FromFiles({}), wispruntime::Tree::FromFiles({}));
  EXPECT_FALSE(missing);
}

}  // namespace
}  // namespace fernwick::servedassets
