// Tests of strings.h and utf8.h, with cases taken from Go's documented examples.
#include <gtest/gtest.h>

#include "lib/base/strings.h"
#include "lib/base/utf8.h"

namespace base {
namespace {

using V = std::vector<std::string>;

TEST(Strings, TrimFamily) {
  EXPECT_EQ(TrimSpace("\t\n Hello, Gophers \n\t\r\n"), "Hello, Gophers");
  EXPECT_EQ(TrimSpace("\u00a0\u3000x y\u2009\u0085"), "x y");  // Unicode spaces
  EXPECT_EQ(TrimSpace(" \t "), "");
  EXPECT_EQ(Trim("¡¡¡Hello, Gophers!!!", "!¡"), "Hello, Gophers");
  EXPECT_EQ(TrimLeft("¡¡¡Hello, Gophers!!!", "!¡"), "Hello, Gophers!!!");
  EXPECT_EQ(TrimRight("¡¡¡Hello, Gophers!!!", "!¡"), "¡¡¡Hello, Gophers");
  // A cutset rune must not match half of a multi-byte rune.
  EXPECT_EQ(Trim("\xc2\xa1x", "\xc2"), "\xc2\xa1x");
  EXPECT_EQ(TrimPrefix("¡¡¡Hello", "¡¡¡"), "Hello");
  EXPECT_EQ(TrimPrefix("Hello", "x"), "Hello");
  EXPECT_EQ(TrimSuffix("Hello, Goodbye, Friends", ", Friends"), "Hello, Goodbye");
}

TEST(Strings, SplitTable) {
  struct Case {
    std::string s, sep;
    int n;
    V want;
  } cases[] = {
      {"a,b,c", ",", -1, {"a", "b", "c"}},
      {"a man a plan a canal panama", "a ", -1, {"", "man ", "plan ", "canal panama"}},
      {" xyz ", "", -1, {" ", "x", "y", "z", " "}},
      {"", "Bernardo O'Higgins", -1, {""}},
      {"a,b,c,d", ",", 2, {"a", "b,c,d"}},
      {"a,b", ",", 0, {}},
      {"héllo", "", 3, {"h", "é", "llo"}},
      {"a\xffz", "", -1, {"a", "\xff", "z"}},
      {",a,", ",", -1, {"", "a", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitN(c.s, c.sep, c.n), c.want) << c.s << " / " << c.sep;
  EXPECT_EQ(Split("a,b,c", ","), (V{"a", "b", "c"}));
  EXPECT_EQ(Fields("  foo bar\u00a0 baz   "), (V{"foo", "bar", "baz"}));
  EXPECT_EQ(Fields(" \t\n"), V{});
  EXPECT_EQ(Join({"foo", "bar", "baz"}, ", "), "foo, bar, baz");
  EXPECT_EQ(Join({}, ","), "");
}

TEST(Strings, ReplaceCutAndCase) {
  EXPECT_EQ(Replace("oink oink oink", "k", "ky", 2), "oinky oinky oink");
  EXPECT_EQ(ReplaceAll("oink oink oink", "oink", "moo"), "moo moo moo");
  EXPECT_EQ(ReplaceAll("aaa", "aa", "b"), "ba");
  EXPECT_EQ(ReplaceAll("aé", "", "-"), "-a-é-");
  EXPECT_EQ(Replace("abc", "", "-", 2), "-a-bc");

  struct CutCase {
    std::string s, sep, before, after;
    bool found;
  } cuts[] = {
      {"Gopher", "Go", "", "pher", true},
      {"Gopher", "ph", "Go", "er", true},
      {"Gopher", "er", "Goph", "", true},
      {"Gopher", "Badger", "Gopher", "", false},
  };
  for (const auto& c : cuts) {
    auto r = Cut(c.s, c.sep);
    EXPECT_EQ(r.before, c.before);
    EXPECT_EQ(r.after, c.after);
    EXPECT_EQ(r.found, c.found);
  }
  EXPECT_EQ(ToLower("Gopher ÉÀ"), "gopher ÉÀ");  // ASCII only
  EXPECT_EQ(ToUpper("Gopher é"), "GOPHER é");
  EXPECT_TRUE(EqualFold("Content-Type", "content-TYPE"));
  EXPECT_FALSE(EqualFold("Go", "Goo"));
  EXPECT_FALSE(EqualFold("[", "{"));  // '[' + 32 is '{': not a letter pair
  EXPECT_TRUE(HasPrefix("Gopher", "Go") && HasSuffix("Amigo", "go") && Contains("seafood", "foo"));
  EXPECT_FALSE(Contains("seafood", "bar"));
}

TEST(UTF8, DecodeTable) {
  struct Case {
    std::string in;
    char32_t rune;
    size_t size;
  } cases[] = {
      {"", kRuneError, 0},
      {"a", 'a', 1},
      {"\xc3\xa9", 0xE9, 2},
      {"\xe2\x82\xac", 0x20AC, 3},
      {"\xf0\x9d\x84\x9e", 0x1D11E, 4},
      {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4},
      {"\xef\xbf\xbd", 0xFFFD, 3},       // a real U+FFFD is 3 bytes wide
      {"\xed\xa0\x80", kRuneError, 1},   // surrogate U+D800
      {"\xed\x9f\xbf", 0xD7FF, 3},
      {"\xc0\xaf", kRuneError, 1},       // overlong '/'
      {"\xe0\x80\xaf", kRuneError, 1},   // overlong
      {"\xf4\x90\x80\x80", kRuneError, 1},  // above U+10FFFF
      {"\xe2\x82", kRuneError, 1},       // truncated
      {"\x80", kRuneError, 1},
      {"\xff", kRuneError, 1},
  };
  for (const auto& c : cases) {
    auto d = DecodeRune(c.in);
    EXPECT_EQ(d.rune, c.rune) << testing::PrintToString(c.in);
    EXPECT_EQ(d.size, c.size) << testing::PrintToString(c.in);
  }
}

TEST(UTF8, RepairReplacesEachBadByte) {
  const std::string F = "\xef\xbf\xbd";
  struct Case {
    std::string in, want;
  } cases[] = {
      {"héllo €𝄞", "héllo €𝄞"},
      {"a\xff" "b", "a" + F + "b"},
      {"\xe2\x82", F + F},
      {"\xed\xa0\x80", F + F + F},
      {"\xc0\xaf", F + F},
      {"\xf4\x90\x80\x80x", F + F + F + F + "x"},
      {"\xe2\x82\xac\xe2", "€" + F},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RepairUTF8(c.in), c.want) << testing::PrintToString(c.in);
    EXPECT_EQ(ValidUTF8(c.in), c.in == c.want);
    EXPECT_TRUE(ValidUTF8(RepairUTF8(c.in)));
    EXPECT_EQ(RuneCount(c.in), RuneCount(c.want));
  }
}

TEST(UTF8, EncodeLengthsAndTruncate) {
  EXPECT_EQ(EncodeRune(0x20AC), "€");
  EXPECT_EQ(EncodeRune(0x1D11E), "𝄞");
  EXPECT_EQ(EncodeRune(0xD800), "\xef\xbf\xbd");
  EXPECT_EQ(EncodeRune(0x110000), "\xef\xbf\xbd");
  for (char32_t r : {U'\0', U'\x7f', U'\x80', U'\x7ff', U'\x800', U'\xffff', U'\x10000', U'\x10ffff'}) {
    auto d = DecodeRune(EncodeRune(r));
    EXPECT_EQ(d.rune, r);
  }
  EXPECT_EQ(UTF16Length("a€𝄞"), 4u);
  EXPECT_EQ(UTF16Length("a\xff"), 2u);
  EXPECT_EQ(RuneCount("a€𝄞"), 3u);
  EXPECT_EQ(TruncateUTF8("a€b", 2), "a");
  EXPECT_EQ(TruncateUTF8("a€b", 4), "a€");
  EXPECT_EQ(TruncateUTF8("a€b", 10), "a€b");
  EXPECT_EQ(TruncateUTF8("\xff\xff\xff", 2), "\xff\xff");
}

// Long ASCII runs are checked eight bytes at a time: a bad byte or a
// sequence cut off is found wherever it falls.
TEST(UTF8, ValidAcrossLongASCIIRuns) {
  for (size_t at = 0; at < 24; ++at) {
    std::string s(24, 'a');
    s[at] = '\xff';
    EXPECT_FALSE(ValidUTF8(s)) << at;
    s = std::string(at, 'a') + "\xe2\x82\xac" + std::string(24 - at, 'b');
    EXPECT_TRUE(ValidUTF8(s)) << at;
    s.resize(at + 2);  // the euro sign cut off at the end
    EXPECT_FALSE(ValidUTF8(s)) << at;
  }
}

// Runs longer than a block of four words: a bad byte, a character or a
// cut-off sequence in any word of a block, or in the words and bytes past
// the last whole block, is found.
TEST(UTF8, ValidAcrossBlocksOfWords) {
  for (size_t size : {31u, 32u, 33u, 63u, 64u, 65u, 100u}) {
    for (size_t at = 0; at + 3 <= size; ++at) {
      SCOPED_TRACE(testing::Message() << size << " bytes, at " << at);
      std::string s(size, 'a');
      s[at] = '\x80';
      EXPECT_FALSE(ValidUTF8(s));
      s = std::string(at, 'a') + "\xe2\x82\xac" + std::string(size - at - 3, 'b');
      EXPECT_TRUE(ValidUTF8(s));
      s[at + 2] = 'c';  // the euro sign's last byte gone
      EXPECT_FALSE(ValidUTF8(s));
    }
  }
}

}  // namespace
}  // namespace base

