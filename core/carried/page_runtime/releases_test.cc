#include "core/carried/page_runtime/releases.h"

#include <set>

#include <gtest/gtest.h>

#include "core/carried/page_runtime/runtime_url.h"
#include "lib/base/crypto.h"

namespace fernwick::wispruntime {
namespace {

// The carried tree holds the lock, the indexes and exactly the listed files,
// and every listed file has the size and digest its index gives.
TEST(Builtin, CarriedTreeMatchesItsIndexes) {
  const Table& t = Builtin();
  ASSERT_FALSE(t.selected.empty());
  ASSERT_TRUE(t.releases.contains(t.selected));
  std::set<std::string> expected = {std::string(kLockName)};
  for (const auto& [version, release] : t.releases) {
    EXPECT_EQ(release.version, version);
    expected.insert(version + "/" + std::string(kIndexName));
    for (const auto& [path, file] : release.files) {
      expected.insert(version + "/" + path);
      auto asset = Asset(version, path);
      ASSERT_TRUE(asset) << path;
      EXPECT_EQ(static_cast<int64_t>(asset->bytes.size()), file.bytes) << path;
      EXPECT_EQ(base::Sha256Hex(asset->bytes), file.sha256) << path;
      EXPECT_FALSE(file.type.empty()) << path;
    }
    for (const auto& [address, target] : release.aliases)
      EXPECT_TRUE(release.files.contains(target)) << address;
  }
  auto paths = FS().Paths();
  EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()), expected);
}

// The build carries exactly 1.32.1: the runtime with its modules, the bundle,
// the hosted host put in, and no block editor (so no page-format module).
TEST(Builtin, CarriesTheBuiltRelease) {
  const Table& t = Builtin();
  EXPECT_EQ(t.selected, "1.32.1");
  EXPECT_EQ(t.releases.size(), 1u);
  EXPECT_FALSE(SelectedReleaseHas("src/core/page-format.js"));
  EXPECT_TRUE(t.releases.at("1.32.1").aliases.empty());
  for (const char* path : {"wisp.js", "wisp.standalone.js", "src/main.js", "src/saver.js", "quarl.js", "all.js"}) {
    auto js = Asset("1.32.1", path);
    ASSERT_TRUE(js) << path;
    EXPECT_EQ(js->file.type, "text/javascript; charset=utf-8") << path;
  }
  auto config = Asset("1.32.1", "src/config.js");
  ASSERT_TRUE(config);
  EXPECT_NE(config->bytes.find("\"" + std::string(kHostedHost) + "\""), std::string_view::npos) << config->bytes;
  auto bundle = Asset("1.32.1", "wisp.standalone.js");
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->bytes.find("\nimport "), std::string_view::npos);
  EXPECT_EQ(bundle->bytes.find("\nexport "), std::string_view::npos);
  EXPECT_NE(bundle->bytes.find("function createSaver("), std::string_view::npos);
}

TEST(Builtin, AssetGivesOnlyListedFiles) {
  const std::string v = Builtin().selected;
  EXPECT_FALSE(Asset(v, std::string(kIndexName)));
  EXPECT_FALSE(Asset(v, "../lock.json"));
  EXPECT_FALSE(Asset(v, "Wisp.js"));
  EXPECT_FALSE(Asset("0.0.1", "wisp.js"));
  EXPECT_FALSE(Asset("", "lock.json"));
}

// AssetIn refuses a listed file that the tree cannot read.
TEST(AssetIn, ListedButMissingFileIsNotGiven) {
  Tree tree = Tree::FromFiles({{"1.0.0/a.js", "x"}});
  Table t;
  t.selected = "1.0.0";
  t.releases["1.0.0"].files["a.js"] = File{std::string(64, '0'), "text/javascript", 1};
  t.releases["1.0.0"].files["b.js"] = File{std::string(64, '0'), "text/javascript", 1};
  ASSERT_TRUE(AssetIn(t, tree, "1.0.0", "a.js"));
  EXPECT_EQ(AssetIn(t, tree, "1.0.0", "a.js")->bytes, "x");
  EXPECT_FALSE(AssetIn(t, tree, "1.0.0", "b.js"));
}

std::string Index(std::string_view version, std::string_view files, std::string_view extra = "") {
  return fmt::format(R"({{"schema":1,"version":"{}","files":{{{}}}{}}})", version, files, extra);
}

const std::string kGoodFile = R"("a.js":{"sha256":")" + std::string(64, 'e') + R"(","type":"text/javascript","bytes":3})";
const std::string kLock = R"({"selected":"1.0.0","versions":["1.0.0"]})";

TEST(LoadTable, ReadsLockAndIndexes) {
  Tree tree = Tree::FromFiles({{"lock.json", kLock},
                               {"1.0.0/offline-manifest.json", Index("1.0.0", kGoodFile, R"(,"chunkBuild":"ab")")}});
  auto t = LoadTable(tree);
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(t->selected, "1.0.0");
  ASSERT_EQ(t->releases.size(), 1u);
  const Release& r = t->releases.at("1.0.0");
  EXPECT_TRUE(r.aliases.empty());
  ASSERT_TRUE(r.files.contains("a.js"));
  EXPECT_EQ(r.files.at("a.js").bytes, 3);

  // A product tree may keep the lock record under another name.
  Tree renamed = Tree::FromFiles({{"runtime-lock.json", kLock},
                                  {"1.0.0/offline-manifest.json", Index("1.0.0", kGoodFile)}});
  EXPECT_TRUE(LoadTable(renamed, "runtime-lock.json"));
}

TEST(LoadTable, BrokenTreesAreRefusedWithTheirReason) {
  const std::string index = Index("1.0.0", kGoodFile);
  struct Case {
    std::map<std::string, std::string> files;
    std::string error;  // whole message, or its start when it ends in "*"
  };
  const std::vector<Case> cases = {
      {{}, "wispruntime: open assets/lock.json: file does not exist"},
      {{{"lock.json", "{"}}, "wispruntime: assets/lock.json: json:*"},
      {{{"lock.json", R"({"selected":5})"}}, "wispruntime: assets/lock.json: json: cannot unmarshal*"},
      {{{"lock.json", R"({"selected":"","versions":["1.0.0"]})"}}, "wispruntime: assets/lock.json names no release"},
      {{{"lock.json", R"({"selected":"1.0.0","versions":[]})"}}, "wispruntime: assets/lock.json names no release"},
      {{{"lock.json", kLock}}, "wispruntime: open assets/1.0.0/offline-manifest.json: file does not exist"},
      {{{"lock.json", kLock}, {"1.0.0/offline-manifest.json", "[1]"}}, "wispruntime: 1.0.0: json:*"},
      {{{"lock.json", kLock}, {"1.0.0/offline-manifest.json", Index("1.0.1", kGoodFile)}},
       R"(wispruntime: 1.0.0: the index names version "1.0.1")"},
      {{{"lock.json", kLock}, {"1.0.0/offline-manifest.json", Index("1.0.0", "")}},
       "wispruntime: 1.0.0: the index lists no files"},
      {{{"lock.json", kLock},
        {"1.0.0/offline-manifest.json", Index("1.0.0", R"("a.js":{"sha256":"ABC","type":"t","bytes":3})")}},
       R"(wispruntime: 1.0.0: a.js has sha256 "ABC")"},
      {{{"lock.json", kLock},
        {"1.0.0/offline-manifest.json",
         Index("1.0.0", R"("a.js":{"sha256":")" + std::string(64, 'E') + R"(","type":"t","bytes":3})")}},
       "wispruntime: 1.0.0: a.js has sha256 \"" + std::string(64, 'E') + "\""},
      {{{"lock.json", kLock},
        {"1.0.0/offline-manifest.json",
         Index("1.0.0", R"("b.js":{"sha256":")" + std::string(64, 'e') + R"(","type":"t","bytes":0})")}},
       "wispruntime: 1.0.0: b.js is 0 bytes"},
      {{{"lock.json", R"({"selected":"2.0.0","versions":["1.0.0"]})"}, {"1.0.0/offline-manifest.json", index}},
       R"(wispruntime: assets/lock.json selects "2.0.0", which it does not list)"},
  };
  for (const Case& c : cases) {
    auto t = LoadTable(Tree::FromFiles(c.files));
    ASSERT_FALSE(t) << c.error;
    const std::string& got = t.error().message();
    if (c.error.ends_with("*"))
      EXPECT_TRUE(got.starts_with(c.error.substr(0, c.error.size() - 1))) << got;
    else
      EXPECT_EQ(got, c.error);
  }
}

}  // namespace
}  // namespace fernwick::wispruntime
