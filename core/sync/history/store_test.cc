#include "core/sync/history/store.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/time_format.h"

namespace fernwick::synchistory {

namespace fp = base::filepath;
namespace {

constexpr const char* kFolder = "0123456789abcdef";

Entry E(std::string id, std::string kind = "downloaded", std::string at = "2024-05-01T10:00:00Z") {
  return Entry{std::move(id), std::move(at), std::move(kind), "a.html", "download"};
}

class HistoryStore : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = *base::MakeTempDir("synchistory-");
    dir_ = fp::Join(root_, "sync-history");
  }
  void TearDown() override { (void)base::RemoveAll(root_); }
  std::string File() const { return fp::Join(dir_, std::string(kFolder) + ".jsonl"); }
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    std::string text = base::ReadFile(File()).value_or("");
    size_t at = 0;
    while (at < text.size()) {
      size_t nl = text.find('\n', at);
      out.push_back(text.substr(at, nl - at));
      at = nl + 1;
    }
    return out;
  }
  std::vector<std::string> Ids(const Page& p) {
    std::vector<std::string> out;
    for (const Entry& e : p.entries) out.push_back(e.id);
    return out;
  }
  std::string root_, dir_;
};

TEST_F(HistoryStore, AppendsNewIdsOnceAndWritesLinesInOrder) {
  Store s(dir_);
  Entry odd{"x", "2024-05-01T10:00:00Z", "settled", "<a> & b.html", "mine"};
  ASSERT_EQ(s.Append(kFolder, {E("a"), odd, E("a"), E("")}).value(), 2u);
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         R"({"id":"a","at":"2024-05-01T10:00:00Z","kind":"downloaded","path":"a.html","detail":"download"})",
                         R"({"id":"x","at":"2024-05-01T10:00:00Z","kind":"settled","path":"\u003ca\u003e \u0026 b.html","detail":"mine"})"}));
  struct stat st {};
  ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(File().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Only known ids: nothing written.
  const auto before = base::Stat(File())->mtime;
  EXPECT_EQ(s.Append(kFolder, {E("a"), E("x")}).value(), 0u);
  EXPECT_EQ(base::Stat(File())->mtime, before);
  // A second store reads the file back.
  Store again(dir_);
  EXPECT_EQ(Ids(*again.PageOf(kFolder, "", 10)), (std::vector<std::string>{"x", "a"}));
}

TEST_F(HistoryStore, KeepsTheNewestEntries) {
  Store s(dir_);
  std::vector<Entry> many;
  for (int i = 0; i < 5000; i++) many.push_back(E(fmt::format("e{}", i)));
  ASSERT_EQ(s.Append(kFolder, many).value(), 5000u);
  ASSERT_EQ(s.Append(kFolder, {E("new")}).value(), 1u);
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 5000u);
  EXPECT_NE(lines.front().find("\"e1\""), std::string::npos);
  EXPECT_NE(lines.back().find("\"new\""), std::string::npos);
  // A batch larger than the limit keeps its own newest.
  Store small(fp::Join(root_, "small"), 3);
  ASSERT_EQ(small.Append(kFolder, {E("1"), E("2"), E("3"), E("4"), E("5")}).value(), 5u);
  EXPECT_EQ(Ids(*small.PageOf(kFolder, "", 10)), (std::vector<std::string>{"5", "4", "3"}));
}

TEST_F(HistoryStore, PagesGoBackFromTheCursor) {
  Store s(dir_);
  ASSERT_TRUE(s.Append(kFolder, {E("1"), E("2"), E("3"), E("4"), E("5")}));
  struct Case {
    std::string cursor;
    int limit;
    std::vector<std::string> ids;
    std::string next;
  } cases[] = {
      {"", 2, {"5", "4"}, "4"},  {"4", 2, {"3", "2"}, "2"}, {"2", 2, {"1"}, ""},
      {"", 0, {"5"}, "5"},       {"1", 5, {}, ""},          {"nope", 5, {}, ""},
      {"", 50, {"5", "4", "3", "2", "1"}, ""},
  };
  for (const Case& c : cases) {
    auto p = s.PageOf(kFolder, c.cursor, c.limit);
    ASSERT_TRUE(p) << c.cursor;
    EXPECT_EQ(Ids(*p), c.ids) << c.cursor << " " << c.limit;
    EXPECT_EQ(p->next, c.next) << c.cursor << " " << c.limit;
  }
  EXPECT_EQ(PageJSON(*s.PageOf(kFolder, "2", 2)),
            R"({"entries":[{"id":"1","at":"2024-05-01T10:00:00Z","kind":"downloaded","path":"a.html","detail":"download"}],"next":null})");
  EXPECT_EQ(PageJSON(Page{}), R"({"entries":[],"next":null})");
}

TEST_F(HistoryStore, BadLinesAreSkippedAndDropAtTheNextWrite) {
  ASSERT_TRUE(base::MkdirAll(dir_));
  ASSERT_TRUE(base::WriteFile(File(), "not json\n{\"at\":\"x\"}\n{\"id\":\"ok\",\"kind\":\"uploaded\"}\n{\"id\":3}\n"));
  Store s(dir_);
  EXPECT_EQ(Ids(*s.PageOf(kFolder, "", 10)), (std::vector<std::string>{"ok"}));
  ASSERT_EQ(s.Append(kFolder, {E("b")}).value(), 1u);
  EXPECT_EQ(Lines().size(), 2u);
  EXPECT_NE(Lines()[0].find(R"("id":"ok","at":"","kind":"uploaded")"), std::string::npos) << Lines()[0];
}

TEST_F(HistoryStore, BadFolderIdsAndUnreadableFiles) {
  Store s(dir_);
  for (std::string id : {"0123456789ABCDEF", "0123456789abcde", "../../etc/passwd", ""}) {
    auto got = s.Append(id, {E("a")});
    ASSERT_FALSE(got) << id;
    EXPECT_EQ(got.error().message(), "synchistory: not a folder id: \"" + id + "\"");
    EXPECT_FALSE(s.PageOf(id, "", 1));
    EXPECT_EQ(s.Today(id, std::chrono::system_clock::now(), 0), (std::pair<int64_t, int64_t>{0, 0}));
  }
  EXPECT_FALSE(base::Exists(dir_));
  // A line over 1 MiB fails the read, and the next call tries again.
  ASSERT_TRUE(base::MkdirAll(dir_));
  ASSERT_TRUE(base::WriteFile(File(), "{\"id\":\"" + std::string((1 << 20) + 1, 'x') + "\"}\n"));
  EXPECT_FALSE(s.PageOf(kFolder, "", 1));
  EXPECT_FALSE(s.Append(kFolder, {E("a")}));
  ASSERT_TRUE(base::WriteFile(File(), "{\"id\":\"z\"}\n"));
  EXPECT_EQ(Ids(*s.PageOf(kFolder, "", 1)), (std::vector<std::string>{"z"}));
}

TEST_F(HistoryStore, AFailedWriteKeepsTheOldListAndLeavesNoTemporary) {
  Store s(dir_);
  ASSERT_TRUE(s.Append(kFolder, {E("a")}));
  // The file's name taken by a folder: the rename fails.
  ASSERT_TRUE(base::Remove(File()));
  ASSERT_TRUE(base::MkdirAll(fp::Join(File(), "inside")));
  EXPECT_FALSE(s.Append(kFolder, {E("b")}));
  EXPECT_EQ(Ids(*s.PageOf(kFolder, "", 10)), (std::vector<std::string>{"a"}));
  EXPECT_EQ(base::ListDir(dir_)->size(), 1u);
  // Temporaries of a killed write are swept when a store is made.
  ASSERT_TRUE(base::WriteFile(fp::Join(dir_, "." + std::string(kFolder) + "-00aa"), "x"));
  Store again(dir_);
  EXPECT_EQ(base::ListDir(dir_)->size(), 1u);
}

TEST_F(HistoryStore, TodayCountsByTheCallersDate) {
  Store s(dir_);
  ASSERT_TRUE(s.Append(kFolder, {E("1", "uploaded", "2024-05-01T23:30:00Z"), E("2", "uploaded", "2024-05-01T12:00:00.5Z"),
                                 E("3", "downloaded", "2024-05-02T00:10:00+01:00"), E("4", "renamed", "2024-05-01T12:00:00Z"),
                                 E("5", "downloaded", "yesterday")}));
  const auto noon = *base::ParseRFC3339("2024-05-01T12:00:00Z");
  EXPECT_EQ(s.Today(kFolder, noon, 0), (std::pair<int64_t, int64_t>{2, 1}));
  // One hour ahead of UTC, 23:30 UTC is the next day already.
  const auto next = *base::ParseRFC3339("2024-05-02T06:00:00Z");
  EXPECT_EQ(s.Today(kFolder, next, 3600), (std::pair<int64_t, int64_t>{1, 1}));
}

}  // namespace
}  // namespace fernwick::synchistory
