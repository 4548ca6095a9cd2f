#include "core/carried/app_scripts/script_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>
#include <vector>

#include "lib/base/crypto.h"
#include "lib/base/encoding.h"
#include "lib/base/file_util.h"

namespace fernwick::pageapps {
namespace {

constexpr std::string_view kURL = "https://cdn.example/x@1.2.3/x.js";

class ScriptCache : public ::testing::Test {
 protected:
  std::string Dir() const { return ScriptCacheDir(cfg.path()); }
  std::string File(std::string_view name) const { return Dir() + "/" + std::string(name); }
  std::string Read(std::string_view name) const { return base::ReadFile(File(name)).value_or("<missing>"); }
  base::ScopedTempDir cfg;
  const std::string key = ScriptCacheKey(kURL);
};

TEST(ScriptCacheKeyTest, IsTheTrimmedAddressDigestsFirstHalfInLowerHex) {
  EXPECT_EQ(ScriptCacheKey(kURL), ScriptCacheKey("  \t" + std::string(kURL) + "\n "));
  EXPECT_EQ(ScriptCacheKey(kURL), base::HexEncode(base::Sha256(kURL).substr(0, 16)));
  for (std::string_view address : {std::string_view(""), kURL, std::string_view("x")}) {
    EXPECT_TRUE(ValidScriptKey(ScriptCacheKey(address))) << address;
  }
  const std::string k = ScriptCacheKey(kURL);
  std::string upper = k;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (std::string bad : {upper, k.substr(1), k + "0", std::string("")}) EXPECT_FALSE(ValidScriptKey(bad)) << bad;
}

TEST_F(ScriptCache, WritesOnceAndKeepsTheFirstBytesForGood) {
  auto first = WriteCachedScriptOnce(cfg.path(), key, std::string("  ") + std::string(kURL) + " ", "one()");
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->url, kURL);
  EXPECT_EQ(first->sha256, base::Sha256Hex("one()"));
  EXPECT_EQ(Read(key + ".json"), R"({"url":"https://cdn.example/x@1.2.3/x.js","sha256":")" + first->sha256 + "\"}");
  EXPECT_EQ(base::Stat(File(key + ".js"))->perm(), 0600u);
  EXPECT_EQ(base::Stat(File(key + ".json"))->perm(), 0600u);
  EXPECT_EQ(base::Stat(Dir())->perm(), 0700u);

  auto second = WriteCachedScriptOnce(cfg.path(), key, "https://other.example/y.js", "two()");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->url, kURL);
  EXPECT_EQ(second->sha256, first->sha256);
  auto entry = ReadCachedScript(cfg.path(), key);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->bytes, "one()");
  EXPECT_EQ(entry->meta.url, kURL);
}

TEST_F(ScriptCache, InvalidKeysAndFoldersAreRefused) {
  std::string upper = key;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (auto [dir, k] : {std::pair<std::string, std::string>{cfg.path(), upper}, {cfg.path(), key.substr(2)}, {"", key}}) {
    auto w = WriteCachedScriptOnce(dir, k, kURL, "x");
    ASSERT_FALSE(w) << k;
    EXPECT_EQ(w.error().message(), "pageapps: invalid script cache key");
    EXPECT_FALSE(ReadCachedScript(dir, k)) << k;
  }
  EXPECT_FALSE(base::Exists(Dir()));
}

// A pair that does not hold together counts as no entry, and a write of
// its key changes no file and gives an error (the page keeps its outside
// address) instead of a copy that would answer 404 for good.
TEST_F(ScriptCache, AMismatchedPairIsAnErrorAndNoFileChanges) {
  ASSERT_TRUE(base::MkdirAll(Dir(), 0700));
  const std::string meta = R"({"url":"https://cdn.example/x@1.2.3/x.js","sha256":")" + base::Sha256Hex("recorded") + "\"}";
  struct Case {
    const char* name;
    std::optional<std::string> js, json;
  } cases[] = {
      {"js left by a crash", "left()", std::nullopt},
      {"js edited", "edited()", meta},
      {"record without digest", "x", std::string(R"({"url":"u"})")},
      {"record not JSON", "x", std::string("{")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(base::RemoveAll(Dir()));
    ASSERT_TRUE(base::MkdirAll(Dir(), 0700));
    if (c.js) {
      ASSERT_TRUE(base::WriteFile(File(key + ".js"), *c.js));
    }
    if (c.json) {
      ASSERT_TRUE(base::WriteFile(File(key + ".json"), *c.json));
    }
    EXPECT_FALSE(ReadCachedScript(cfg.path(), key));
    auto w = WriteCachedScriptOnce(cfg.path(), key, kURL, "fetched()");
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().message(), "pageapps: cached script " + key + " does not match its record");
    EXPECT_EQ(Read(key + ".js"), *c.js);
    EXPECT_EQ(Read(key + ".json"), c.json.value_or("<missing>"));
    EXPECT_EQ(base::ListDir(Dir())->size(), c.json ? 2u : 1u) << "a temporary was left";
  }
}

TEST_F(ScriptCache, AHalfWrittenEntryIsCompletedByTheSameBytes) {
  ASSERT_TRUE(base::MkdirAll(Dir(), 0700));
  ASSERT_TRUE(base::WriteFile(File(key + ".js"), "same()"));
  auto w = WriteCachedScriptOnce(cfg.path(), key, kURL, "same()");
  ASSERT_TRUE(w) << w.error().message();
  EXPECT_EQ(w->sha256, base::Sha256Hex("same()"));
  EXPECT_TRUE(ReadCachedScript(cfg.path(), key));
}

// A writer killed between its temporary and the rename leaves the
// temporary; the next write of the key removes it once it is old enough
// not to be another writer's under way.
TEST_F(ScriptCache, AWriteSweepsTheKeysOldTemporaries) {
  ASSERT_TRUE(base::MkdirAll(Dir(), 0700));
  const std::string old_js = "." + key + ".js.0123456789abcdef", old_json = "." + key + ".json.0123456789abcdef";
  const std::string fresh = "." + key + ".js.fedcba9876543210";
  const std::string other = "." + ScriptCacheKey("https://cdn.example/other.js") + ".js.0123456789abcdef";
  for (const std::string& name : {old_js, old_json, fresh, other}) ASSERT_TRUE(base::WriteFile(File(name), "part"));
  const struct timespec times[2] = {{1577836800, 0}, {1577836800, 0}};  // 2020
  for (const std::string& name : {old_js, old_json, other}) ASSERT_EQ(::utimensat(AT_FDCWD, File(name).c_str(), times, 0), 0);
  ASSERT_TRUE(WriteCachedScriptOnce(cfg.path(), key, kURL, "x()"));
  EXPECT_FALSE(base::Exists(File(old_js)));
  EXPECT_FALSE(base::Exists(File(old_json)));
  EXPECT_TRUE(base::Exists(File(fresh))) << "a temporary under way was taken";
  EXPECT_TRUE(base::Exists(File(other))) << "another key's was taken";
}

TEST_F(ScriptCache, RacingWritersAllGetTheEntryInForce) {
  std::vector<std::thread> writers;
  std::vector<base::Result<CachedScriptMeta>> got(8, base::Fail("not run"));
  for (size_t i = 0; i < got.size(); i++) {
    writers.emplace_back([&, i] { got[i] = WriteCachedScriptOnce(cfg.path(), key, kURL, "bytes " + std::to_string(i)); });
  }
  for (auto& t : writers) t.join();
  auto entry = ReadCachedScript(cfg.path(), key);
  ASSERT_TRUE(entry);
  for (const auto& g : got) {
    // A loser that looked while the winner's record was still coming may
    // be told so; none is told of bytes other than those in force.
    if (g) {
      EXPECT_EQ(g->sha256, entry->meta.sha256);
    }
  }
  EXPECT_EQ(base::ListDir(Dir())->size(), 2u);
}

}  // namespace
}  // namespace fernwick::pageapps
