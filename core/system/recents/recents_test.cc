#include "core/system/recents/recents.h"

#include <filesystem>
#include <set>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace fernwick::recents {
namespace {
namespace fs = std::filesystem;
using std::chrono::system_clock;

class RecentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("recents-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string File() { return (dir_ / "recents.json").string(); }
  std::string Read() {
    std::ifstream in(File());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void WriteRaw(const std::string& text) { std::ofstream(File()) << text; }
  static system_clock::time_point At(int64_t secs, int64_t nanos = 0) {
    return system_clock::time_point(std::chrono::seconds(secs)) +
           std::chrono::duration_cast<system_clock::duration>(std::chrono::nanoseconds(nanos));
  }
  fs::path dir_;
};

TEST_F(RecentsTest, MissingFileGivesEmptyStoreAndWritesNothing) {
  auto s = Store::Open(dir_.string());
  EXPECT_TRUE(s->List().empty());
  EXPECT_FALSE(fs::exists(File()));
}

TEST_F(RecentsTest, TouchWritesExactRecord) {
  auto s = Store::Open(dir_.string());
  Entry e;
  e.id = "00112233445566aa";
  e.path = "/home/me/a.html";
  e.key = "k";
  e.opened_at = At(5);  // ignored: Touch stamps its own time
  ASSERT_TRUE(s->Touch(e, At(1700000000, 120000000)));
  EXPECT_EQ(Read(),
            "{\n"
            "  \"entries\": [\n"
            "    {\n"
            "      \"id\": \"00112233445566aa\",\n"
            "      \"path\": \"/home/me/a.html\",\n"
            "      \"key\": \"k\",\n"
            "      \"openedAt\": \"2023-11-14T22:13:20.12Z\",\n"
            "      \"how\": \"file\"\n"
            "    }\n"
            "  ]\n"
            "}");
  EXPECT_EQ(fs::status(File()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(s->Forget("00112233445566aa"));
  EXPECT_EQ(Read(), "{\n  \"entries\": []\n}");
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(RecentsTest, CorruptFileIsSetAsideAndNextTouchWritesFresh) {
  WriteRaw("{not json");
  testing::internal::CaptureStderr();
  auto s = Store::Open(dir_.string());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(s->List().empty());
  EXPECT_NE(err.find("[fernwick] recents.json is unusable ("), std::string::npos) << err;
  EXPECT_NE(err.find("); saved it as " + File() + ".corrupt-"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(File()));
  bool aside = false;
  for (auto& f : fs::directory_iterator(dir_)) aside |= f.path().filename().string().rfind("recents.json.corrupt-", 0) == 0;
  EXPECT_TRUE(aside);
  ASSERT_TRUE(s->Touch({.path = "/x.html"}, At(1)));
  EXPECT_EQ(Store::Open(dir_.string())->List().size(), 1u);

  // More corrupt files (within the same second or not): every copy is kept.
  for (int i = 0; i < 2; i++) {
    WriteRaw("{not json " + std::to_string(i));
    testing::internal::CaptureStderr();
    Store::Open(dir_.string());
    testing::internal::GetCapturedStderr();
  }
  std::set<std::string> kept;
  for (auto& f : fs::directory_iterator(dir_)) {
    if (f.path().filename().string().rfind("recents.json.corrupt-", 0) == 0) {
      std::ifstream in(f.path());
      kept.insert(std::string(std::istreambuf_iterator<char>(in), {}));
    }
  }
  EXPECT_EQ(kept, (std::set<std::string>{"{not json", "{not json 0", "{not json 1"}));
}

TEST_F(RecentsTest, LoadingSanitizes) {
  std::string text = "{\"entries\":[";
  for (int i = 0; i < 250; i++) {
    text += fmt::format("{}{{\"id\":\"{:016x}\",\"path\":\"/d/{}.html\",\"openedAt\":\"2024-01-01T00:00:00Z\"}}",
                        i ? "," : "", i + 1, i);
  }
  text += ",{\"id\":\"0000000000000001\",\"path\":\"/dup-id.html\",\"openedAt\":\"2024-01-01T00:00:00Z\"}]}";
  WriteRaw(text);
  auto list = Store::Open(dir_.string())->List();
  ASSERT_EQ(list.size(), kMaxEntries);
  EXPECT_EQ(list[0].path, "/d/0.html");
  EXPECT_EQ(list[199].path, "/d/199.html");

  WriteRaw(
      "{\"entries\":[{\"id\":\"abc\",\"path\":\"/a\",\"openedAt\":\"2024-01-01T00:00:00Z\"},"
      "{\"id\":\"1111111111111111\",\"path\":\"/a\",\"openedAt\":\"2024-01-01T00:00:00Z\"},"
      "{\"path\":\"\",\"openedAt\":\"2024-01-01T00:00:00Z\"}],\"other\":1}");
  list = Store::Open(dir_.string())->List();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(ValidID(list[0].id));
  EXPECT_NE(list[0].id, "abc");
}

TEST_F(RecentsTest, TouchMovesToFrontKeepsIdAndCaps) {
  auto s = Store::Open(dir_.string());
  for (int i = 0; i < 201; i++) ASSERT_TRUE(s->Touch({.path = "/d/" + std::to_string(i)}, At(i)));
  auto list = s->List();
  ASSERT_EQ(list.size(), kMaxEntries);
  EXPECT_EQ(list.front().path, "/d/200");
  EXPECT_EQ(list.back().path, "/d/1");  // the oldest was pushed out
  std::string id = list[5].id;
  ASSERT_TRUE(s->Touch({.path = list[5].path}, At(1000)));
  list = s->List();
  EXPECT_EQ(list.size(), kMaxEntries);
  EXPECT_EQ(list.front().id, id);
  EXPECT_EQ(list.front().how, "file");
  EXPECT_EQ(list.front().opened_at, At(1000));
  EXPECT_FALSE(s->Touch({.path = ""}, At(1)));
}

TEST_F(RecentsTest, ForgetOfUnknownIdWritesNothing) {
  auto s = Store::Open(dir_.string());
  ASSERT_TRUE(s->Forget("0123456789abcdef"));
  EXPECT_FALSE(fs::exists(File()));
}

TEST_F(RecentsTest, RebindMovesEntriesBelowFolderOnly) {
  auto s = Store::Open(dir_.string());
  ASSERT_TRUE(s->Touch({.path = "/w/site/a.html"}, At(1)));
  ASSERT_TRUE(s->Touch({.path = "/w/site-old/b.html"}, At(2)));
  ASSERT_TRUE(s->Touch({.path = "/w/new/a.html"}, At(3)));
  ASSERT_TRUE(s->Touch({.path = "/w/site/sub/c.html"}, At(4)));
  ASSERT_TRUE(s->Rebind("/w/site", "/w/new"));
  std::vector<std::string> paths;
  for (auto& e : s->List()) paths.push_back(e.path);
  // The moved a.html collides with the existing /w/new/a.html (earlier in the list) and is dropped.
  EXPECT_EQ(paths, (std::vector<std::string>{"/w/new/sub/c.html", "/w/new/a.html", "/w/site-old/b.html"}));
  EXPECT_EQ(Store::Open(dir_.string())->List().size(), 3u);
}

}  // namespace
}  // namespace fernwick::recents
