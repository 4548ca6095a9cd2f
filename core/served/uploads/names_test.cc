#include "core/served/uploads/names.h"

#include <gtest/gtest.h>

namespace fernwick::servedupload {
namespace {

TEST(NormalizeUploadName, CleansAsPagesSendThem) {
  const struct {
    std::string_view in;
    std::string_view want;
  } cases[] = {
      {"", "file"},
      {"photo.png", "photo.png"},
      {"../../x.png", "x.png"},
      {"dir/sub/a.txt", "a.txt"},
      {"a\\b.png", "a\\b.png"},  // a backslash stays for the path check
      {"<a>:\"b|c?*.txt", "abc.txt"},
      {std::string_view("a\0b\x01\x1f" "c.txt", 10), "abc.txt"},
      {"...hidden", "hidden"},
      {"...", ""},
      {"a\x7f.txt", "a\x7f.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeUploadName(c.in), c.want) << c.in;
}

TEST(SplitUploadName, SplitsAtTheLastDot) {
  const struct {
    std::string_view in, base, ext;
  } cases[] = {
      {"photo.png", "photo", ".png"}, {"a.tar.gz", "a.tar", ".gz"}, {"README", "README", ""},
      {"", "file", ""},               {".png", "file", ".png"},     {"x.", "x", "."},
  };
  for (const auto& c : cases) {
    auto [base, ext] = SplitUploadName(c.in);
    EXPECT_EQ(base, c.base) << c.in;
    EXPECT_EQ(ext, c.ext) << c.in;
  }
}

TEST(RefusalCode, ByStatus) {
  EXPECT_EQ(RefusalCode(400), "bad-request");
  EXPECT_EQ(RefusalCode(403), "forbidden");
  EXPECT_EQ(RefusalCode(404), "not-found");
  EXPECT_EQ(RefusalCode(409), "conflict");
  EXPECT_EQ(RefusalCode(413), "too-large");
  EXPECT_EQ(RefusalCode(415), "unsupported-type");
  EXPECT_EQ(RefusalCode(500), "error");
}

}  // namespace
}  // namespace fernwick::servedupload
