#include "lib/http/delimiter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace http {
namespace {

constexpr std::string_view kDelim = "\r\n--B0undary";

TEST(FindDelimiter, Cases) {
  const std::string filler(100, 'x');
  // Near misses share the first and last bytes, or all but one byte.
  const std::string near = "\r\n--B0undxry\r\n-_B0undary\r\n--B0undar";
  const struct {
    std::string name, text;
    size_t from, want;
  } cases[] = {
      {"empty text", "", 0, std::string_view::npos},
      {"only the delimiter", std::string(kDelim), 0, 0},
      {"shorter than the delimiter", "\r\n--B0", 0, std::string_view::npos},
      {"at the end", filler + std::string(kDelim), 0, 100},
      {"cut at the end", filler + std::string(kDelim.substr(0, 11)), 0, std::string_view::npos},
      {"across a block edge", filler.substr(0, 27) + std::string(kDelim) + filler, 0, 27},
      {"after near misses", near + filler + std::string(kDelim), 0, near.size() + 100},
      {"near misses only", near + filler + near, 0, std::string_view::npos},
      {"the second from past the first", std::string(kDelim) + filler + std::string(kDelim), 1, 112},
      {"from at the end", filler, 100, std::string_view::npos},
      {"from past the end", filler, 101, std::string_view::npos},
  };
  for (const auto& c : cases) EXPECT_EQ(FindDelimiter(c.text, kDelim, c.from), c.want) << c.name;
  EXPECT_EQ(FindDelimiter("abc", "", 1), 1u);
  EXPECT_EQ(FindDelimiter("abcb", "b", 2), 3u);
}

// Random texts over few letters, with the delimiter planted at every
// offset: the answers are those of a plain search.
TEST(FindDelimiter, AgreesWithAPlainSearch) {
  std::mt19937 rng(20261219);
  const std::string_view needle = "ab-ab";
  for (int round = 0; round < 300; round++) {
    std::string text(static_cast<size_t>(rng() % 200), ' ');
    for (char& ch : text) ch = "ab-"[rng() % 3];
    if (round % 2 == 0 && text.size() > needle.size()) text.replace(rng() % (text.size() - needle.size()), needle.size(), needle);
    for (size_t from = 0; from <= text.size(); from += 7)
      ASSERT_EQ(FindDelimiter(text, needle, from), text.find(needle, from)) << text << " from " << from;
  }
}

}  // namespace
}  // namespace http
