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
  std::string Write(std::string_view text) {
    std::string f = fp::Join(dir_, "conflicts.json");
    EXPECT_TRUE(base::WriteFile(f, text));
    return f;
  }
  std::string dir_;
};

TEST_F(HeldFile, ListsConflictsByKeyWithTheTimeAsWritten) {
  auto got = ReadHeld(Write(R"({"b":{"kind":"rejected","path":"x.html","detectedAt":1.7e12},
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
  auto none = ReadHeld(fp::Join(dir_, "nope.json"));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  for (std::string_view bad : {"[]", "{", R"({"a":1})", R"({"a":{"path":3}})", R"({"a":{"detectedAt":"1"}})"}) {
    EXPECT_FALSE(ReadHeld(Write(bad))) << bad;
  }
  // A folder in the file's place is no file: the read fails after its retries.
  const std::string f = fp::Join(dir_, "dir.json");
  ASSERT_TRUE(base::MkdirAll(f));
  EXPECT_FALSE(ReadHeld(f));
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
  EXPECT_TRUE(PlainFile(f));
  EXPECT_FALSE(PlainFile(dir_));
  EXPECT_FALSE(PlainFile(fp::Join(dir_, "gone")));
  const std::string fifo = fp::Join(dir_, "pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(PlainFile(fifo));
  const std::string link = fp::Join(dir_, "link");
  ASSERT_EQ(::symlink(f.c_str(), link.c_str()), 0);
  EXPECT_TRUE(PlainFile(link));
}

}  // namespace
}  // namespace fernwick::syncheld
