#include "lib/base/substring.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace base {
namespace {

// The occurrences by comparing at every offset, to check the search against.
std::vector<size_t> Naive(std::string_view text, std::string_view pat, bool any_case) {
  auto lower = [&](char c) { return any_case && c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; };
  std::vector<size_t> out;
  for (size_t i = 0; i + pat.size() <= text.size(); i++) {
    bool eq = true;
    for (size_t j = 0; j < pat.size() && eq; j++) eq = lower(text[i + j]) == lower(pat[j]);
    if (eq) out.push_back(i);
  }
  return out;
}

TEST(SubstringSearchTest, AgreesWithComparingAtEveryOffset) {
  struct Case {
    std::string text, pattern;
    bool any_case;
  };
  const Case cases[] = {
      {"abcabcabd", "abcabd", false}, {"aaaaaa", "aa", false},     {"abababab", "abab", false},
      {"xyz", "xyzw", false},         {"HeLLo hello", "hello", true}, {"HeLLo hello", "hello", false},
      {"a\xc3\xa9" "b", "\xc3\xa9", true}, {"[{[{[{", "[{", true},  {"", "a", false},
      {"aabaabaaab", "aabaaab", false},
  };
  for (const Case& c : cases) {
    SubstringSearch s(c.pattern, c.any_case);
    std::vector<size_t> want = Naive(c.text, c.pattern, c.any_case);
    EXPECT_EQ(s.All(c.text), want) << c.text << " / " << c.pattern;
    EXPECT_EQ(s.Find(c.text), want.empty() ? SubstringSearch::npos : want[0]) << c.text << " / " << c.pattern;
    EXPECT_EQ(s.In(c.text), !want.empty());
  }
}

TEST(SubstringSearchTest, FindsFromAnOffsetAndTheEmptyPattern) {
  SubstringSearch s("ab");
  EXPECT_EQ(s.Find("abxab", 1), 3u);
  EXPECT_EQ(s.Find("abxab", 4), SubstringSearch::npos);
  EXPECT_EQ(s.Find("abxab", 9), SubstringSearch::npos);
  SubstringSearch empty("");
  EXPECT_EQ(empty.Find("abc", 2), 2u);
  EXPECT_EQ(empty.All("ab").size(), 3u);
}

// Only letters fold: other bytes that differ by 0x20 stay apart.
TEST(SubstringSearchTest, AnyCaseFoldsOnlyAsciiLetters) {
  SubstringSearch s("[a", true);
  EXPECT_TRUE(s.In("x[A"));
  EXPECT_FALSE(s.In("x{a"));
  EXPECT_FALSE(SubstringSearch("\xc3\xa9", true).In("\xc3\x89"));
}

}  // namespace
}  // namespace base
