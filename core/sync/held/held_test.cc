#include "core/sync/held/held.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::syncheld {
namespace {

namespace fp = base::filepath;

class HeldFile : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = *base::MakeTempDir("syncheld-"); }
  void TearDown() override { (void)base::RemoveAll(dir_); }
  // Writes conflicts.json in the folder; gives its name there.
  std::string Write(std::string_view text) {
    EXPECT_TRUE(base::WriteFile(fp::Join(dir_, "conflicts.json"), text));
    return "conflicts.json";
  }
  std::string dir_;
};

TEST_F(HeldFile, ListsConflictsByKeyWithTheTimeAsWritten) {
  auto got = ReadHeld(dir_, Write(R"({"b":{"kind":"rejected","path":"x.html","detectedAt":1.7e12},
    "a":{"kind":"both-edited","path":"My Notes/a b.html","detectedAt":1714558830123,"remoteCopy":".corvanta/conflicts/a.html","extra":1}})"));
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0], (Held{"a", "both-edited", "My Notes/a b.html", "1714558830123", ".corvanta/conflicts/a.html"}));
  EXPECT_EQ((*got)[1], (Held{"b", "rejected", "x.html", "1.7e12", ""}));
  EXPECT_EQ(EventID("S", (*got)[0]), "S:a:1714558830123");
  EXPECT_EQ(EventID("S", (*got)[1]), "S:b:1.7e12");
  EXPECT_EQ(SessionOf("S:a:1714558830123"), "S");
  EXPECT_EQ(SessionOf("plain"), "plain");
}

TEST_F(HeldFile, MissingIsEmptyAndBadFilesFail) {
  auto none = ReadHeld(dir_, "nope.json");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  for (std::string_view bad : {"[]", "{", R"({"a":1})", R"({"a":{"path":3}})", R"({"a":{"detectedAt":"1"}})"}) {
    EXPECT_FALSE(ReadHeld(dir_, Write(bad))) << bad;
  }
  // A folder in the file's place is no file: the read fails after its retries.
  ASSERT_TRUE(base::MkdirAll(fp::Join(dir_, "dir.json")));
  EXPECT_FALSE(ReadHeld(dir_, "dir.json"));
}

// A name that leads out of the folder reads nothing there, however it
// leaves: the file outside is a valid list that must not show.
TEST_F(HeldFile, NamesLeavingTheFolderReadNothing) {
  const std::string meta = fp::Join(dir_, "meta");
  ASSERT_TRUE(base::MkdirAll(fp::Join(meta, "v2/S")));
  ASSERT_TRUE(base::WriteFile(fp::Join(dir_, "conflicts.json"), R"({"a":{"kind":"rejected","path":"x.html"}})"));
  ASSERT_EQ(::symlink(dir_.c_str(), fp::Join(meta, "v2/up").c_str()), 0);
  for (const std::string& rel : {std::string("../conflicts.json"), fp::Join(dir_, "conflicts.json"),
                                 std::string("v2/S/../../../conflicts.json"), std::string("v2/up/conflicts.json")}) {
    auto got = ReadHeld(meta, rel);
    EXPECT_FALSE(got) << rel << ": " << (got ? got->size() : 0);
  }
}

TEST(HeldText, TimesAndPaths) {
  struct {
    std::string_view in, want;
  } times[] = {{"1714558830123", "2024-05-01T10:20:30.123Z"}, {"0", "1970-01-01T00:00:00.000Z"},
               {"1.7e12", ""}, {"", ""}, {"12x", ""}, {"-", ""}};
  for (const auto& t : times) EXPECT_EQ(DetectedAtText(t.in), t.want) << t.in;
  struct {
    std::string_view in, want;
  } paths[] = {{"My Notes/a b.html", "My%20Notes/a%20b.html"}, {"a?b#c/d%e", "a%3Fb%23c/d%25e"}, {"x.html", "x.html"}};
  for (const auto& p : paths) EXPECT_EQ(EscapePathSegments(p.in), p.want) << p.in;
}

TEST_F(HeldFile, PlainFilesOnly) {
  const std::string f = Write("{}");
  const std::string sub = fp::Join(dir_, "sub");
  ASSERT_TRUE(base::MkdirAll(sub));
  EXPECT_TRUE(PlainFile(dir_, f));
  EXPECT_FALSE(PlainFile(dir_, "."));
  EXPECT_FALSE(PlainFile(dir_, "gone"));
  ASSERT_EQ(::mkfifo(fp::Join(dir_, "pipe").c_str(), 0600), 0);
  EXPECT_FALSE(PlainFile(dir_, "pipe"));
  ASSERT_EQ(::symlink(f.c_str(), fp::Join(dir_, "link").c_str()), 0);
  EXPECT_TRUE(PlainFile(dir_, "link"));
  // The same file from a folder beneath it lies outside that folder.
  EXPECT_FALSE(PlainFile(sub, "../" + f));
}

}  // namespace
}  // namespace fernwick::syncheld
