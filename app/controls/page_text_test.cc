#include "app/controls/page_text.h"

#include <gtest/gtest.h>

namespace fernwick::app::controls::RequestControls {
namespace {

TEST(PageText, CleansLinesBreaksControlsAndFormatCharacters) {
  struct Case {
    std::string in, text, diff;
  };
  const Case cases[] = {
      {"", "", ""},
      {"a\r\nb", "a b", "a b"},
      {"a\n\rb", "a  b", "a  b"},
      {"a\u2028b", "a b", "a b"},
      {"a\u0085b\u2029c\vd\fe", "a b c d e", "a b c d e"},
      {"\tx", "x", "    x"},
      {"a\tb", "a b", "a    b"},
      {"a\ab", "ab", "ab"},
      {std::string("a\0b", 3), "ab", "ab"},
      {"a\u0080\u009fb\x7f", "ab", "ab"},
      {"invoice\u202Eexe.html", "invoiceexe.html", "invoiceexe.html"},
      {"\uFEFFa\u200Db\u061C\u200B\u2060\u2066c\u2069", "abc", "abc"},
      {"x\u00A0", "x", "x\u00A0"},
      {"\u3000 x \u3000", "x", "\u3000 x \u3000"},
      {"a   b", "a   b", "a   b"},
      // What stays: other format characters, soft hyphens, marks, selectors.
      {"a\u2061\u00ADe\u0301\uFE0F", "a\u2061\u00ADe\u0301\uFE0F", "a\u2061\u00ADe\u0301\uFE0F"},
      // Bytes that are not UTF-8 show as U+FFFD.
      {"a\xff\xc3", "a\uFFFD\uFFFD", "a\uFFFD\uFFFD"},
      {"\r\n", "", " "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cleanText(c.in), c.text) << c.in;
    EXPECT_EQ(cleanDiffLine(c.in), c.diff) << c.in;
  }
}

TEST(PageText, ListsDropWhatCleansToNothing) {
  EXPECT_TRUE(cleanList(std::nullopt).empty());
  EXPECT_TRUE(cleanList(std::vector<std::string>{"", "  ", "\u200B"}).empty());
  EXPECT_EQ(cleanList(std::vector<std::string>{" b\n", "\t", "a\u202E"}), (std::vector<std::string>{"b", "a"}));
}

}  // namespace
}  // namespace fernwick::app::controls::RequestControls
