#include "core/apps/snapshots/snapshot.h"

#include <gtest/gtest.h>

#include <string>

#include "core/apps/store/ids.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::pageapps {
namespace {

const std::string kId = "00000000000000a1";
std::string Code(char c) { return std::string(64, c); }

class Snapshots : public ::testing::Test {
 protected:
  void SetUp() override { base_ = base::MakeTempDir("fw-snapshots-").value(); }
  void TearDown() override { (void)base::RemoveAll(base_); }
  std::string base_;
};

TEST_F(Snapshots, SavedPrivatelyAndLoadedByTheirCode) {
  Snapshot s{Code('a'), {"files", "clipboard"}, {"script\nrun()", "button onclick=\"go()\""}, false};
  ASSERT_TRUE(SaveSnapshot(base_, kId, {}, s));
  const std::string path = SnapshotPath(base_, kId, Code('a'));
  EXPECT_EQ(path, base_ + "/apps/" + kId + "/code/" + Code('a') + ".json");
  EXPECT_EQ(base::Stat(path)->perm(), 0600u);
  EXPECT_EQ(base::Stat(base_ + "/apps/" + kId + "/code")->perm(), 0700u);
  EXPECT_EQ(base::Stat(base_ + "/apps/" + kId)->perm(), 0700u);
  EXPECT_EQ(base::ReadFile(path).value(),
            R"({"code":")" + Code('a') + R"j(","can":["files","clipboard"],"parts":["script\nrun()","button onclick=\"go()\""]})j");
  EXPECT_EQ(LoadSnapshot(base_, kId, Code('a')), s);
  EXPECT_FALSE(LoadSnapshot(base_, kId, Code('b')).has_value());
}

TEST_F(Snapshots, SavingKeepsOnlyTheNewCodeAndTheCodesToKeep) {
  for (char c : {'a', 'b'}) ASSERT_TRUE(SaveSnapshot(base_, kId, {Code('a'), Code('b')}, Snapshot{Code(c), {}, {}, false}));
  ASSERT_TRUE(base::WriteFile(base_ + "/apps/" + kId + "/code/notes.txt", "x"));
  ASSERT_TRUE(SaveSnapshot(base_, kId, {Code('a')}, Snapshot{Code('c'), {}, {}, false}));
  std::vector<std::string> names;
  const auto entries = base::ListDir(base_ + "/apps/" + kId + "/code").value();
  for (const auto& e : entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{Code('a') + ".json", Code('c') + ".json", "notes.txt"}));
}

TEST_F(Snapshots, BadIdsAndCodesAreRefusedAndWriteNothing) {
  for (const auto& [id, code] : std::vector<std::pair<std::string, std::string>>{
           {"../../etc", Code('a')}, {"00000000000000A1", Code('a')}, {kId, Code('A')}, {kId, "../x"}, {kId, Code('a') + "0"}}) {
    auto st = SaveSnapshot(base_, id, {}, Snapshot{code, {}, {}, false});
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().message(), "pageapps: path refused");
  }
  EXPECT_FALSE(base::Exists(base_ + "/apps"));
}

TEST_F(Snapshots, FilesThatDoNotHoldTheirCodeDoNotLoad) {
  ASSERT_TRUE(SaveSnapshot(base_, kId, {}, Snapshot{Code('b'), {}, {}, false}));
  const std::string dir = base_ + "/apps/" + kId + "/code/";
  ASSERT_TRUE(base::WriteFile(dir + Code('a') + ".json", R"({"code":")" + Code('b') + R"(","can":[],"parts":[]})"));
  ASSERT_TRUE(base::WriteFile(dir + Code('c') + ".json", R"({"code":")" + Code('c') + R"(","can":"files"})"));
  ASSERT_TRUE(base::WriteFile(dir + Code('d') + ".json", R"({"CODE":")" + Code('d') + R"(","Parts":["x"]})"));
  EXPECT_FALSE(LoadSnapshot(base_, kId, Code('a')).has_value());
  EXPECT_FALSE(LoadSnapshot(base_, kId, Code('c')).has_value());
  EXPECT_EQ(LoadSnapshot(base_, kId, Code('d'))->parts, std::vector<std::string>{"x"});

  EXPECT_EQ(LoadPriorSnapshot(base_, kId, Code('a'), {Code('b'), Code('d'), Code('c')})->code, Code('d'));
  EXPECT_EQ(LoadPriorSnapshot(base_, kId, Code('b'), {Code('d')})->code, Code('b'));
  EXPECT_FALSE(LoadPriorSnapshot(base_, kId, Code('a'), {Code('c'), Code('e')}).has_value());
}

TEST(TakeSnapshot, PartsAreCutAt512KiB) {
  const std::string big(300 * 1024, 'x');
  const std::string page = "<!doctype html><script>/*" + big + "*/</script><script>/*" + big +
                           "*/ b()</script><button onclick=\"go()\">x</button>";
  auto s = TakeSnapshot(page, Code('a'), {"files"});
  ASSERT_TRUE(s.has_value());
  ASSERT_EQ(s->parts.size(), 1u);
  EXPECT_TRUE(s->parts[0].find(big) != std::string::npos);
  EXPECT_TRUE(s->cut);
  EXPECT_EQ(s->can, std::vector<std::string>{"files"});

  auto small = TakeSnapshot("<button onclick=\"go()\">x</button>", Code('a'), {});
  ASSERT_TRUE(small.has_value());
  EXPECT_FALSE(small->cut);
  EXPECT_EQ(small->parts.size(), 1u);
  EXPECT_FALSE(TakeSnapshot("\xFF\xFE<p>", Code('a'), {}).has_value());
}

}  // namespace
}  // namespace fernwick::pageapps
