#include "core/shared/entity_tag/etag.h"

#include <gtest/gtest.h>

#include <string>

namespace fernwick::specwire {
namespace {

// First 16 digits of well-known SHA-256 digests.
constexpr const char* kEmptyTag = "e3b0c44298fc1c14";
constexpr const char* kAbcTag = "ba7816bf8f01cfea";

TEST(Etag, IsTheFirstSixteenLowerCaseDigitsOfSha256) {
  EXPECT_EQ(Etag(""), kEmptyTag);
  EXPECT_EQ(Etag("abc"), kAbcTag);
  // Bytes are hashed as stored: line endings and NUL bytes count.
  EXPECT_NE(Etag("<p>\n"), Etag("<p>\r\n"));
  EXPECT_NE(Etag(std::string("a\0b", 3)), Etag("a"));
  EXPECT_EQ(Etag(std::string(100000, 'x')).size(), kEtagLength);
}

TEST(IfMatch, Cases) {
  const std::string doc = "abc";
  struct Case {
    const char* header;
    std::string document;
    bool want;
  } cases[] = {
      // The wildcard needs an existing (non-empty) document.
      {"*", doc, true},
      {"  *\t", doc, true},
      {"*", "", false},
      {"**", doc, false},
      {"*, ba7816bf8f01cfea", "", false},
      {"*, *", doc, false},
      {"*,ba7816bf8f01cfea", doc, true},
      // Bare, quoted and weak forms of the right tag.
      {"ba7816bf8f01cfea", doc, true},
      {"\"ba7816bf8f01cfea\"", doc, true},
      {"W/\"ba7816bf8f01cfea\"", doc, true},
      {"w/\"ba7816bf8f01cfea\"", doc, true},
      {"W/ba7816bf8f01cfea", doc, true},
      {" \v\"ba7816bf8f01cfea\"\r\n", doc, true},
      // Lists: any position, white space around commas.
      {"\"0000000000000000\" , \"ba7816bf8f01cfea\"", doc, true},
      {"0000000000000000,,ba7816bf8f01cfea,", doc, true},
      {"0000000000000000, 1111111111111111", doc, false},
      // Never satisfied.
      {"", doc, false},
      {"", "", false},
      {" , ,", "", false},
      {"\"\"", "", false},
      {"W/\"\"", "", false},
      {"W/", "", false},
      // The empty document's own tag matches a missing file.
      {"e3b0c44298fc1c14", "", true},
      {"\"e3b0c44298fc1c14\"", "", true},
      // Case-sensitive digits; one unbalanced quote; a comma inside quotes;
      // two pairs of quotes; a prefix or longer text.
      {"BA7816BF8F01CFEA", doc, false},
      {"\"ba7816bf8f01cfea", doc, false},
      {"ba7816bf8f01cfea\"", doc, false},
      {"\"ba7816bf8f01cfea,x\"", doc, false},
      {"\"\"ba7816bf8f01cfea\"\"", doc, false},
      {"ba7816bf8f01cfe", doc, false},
      {"ba7816bf8f01cfea0", doc, false},
      {"W/ W/ba7816bf8f01cfea", doc, false},
      // The tag of the whole document, not of a different one.
      {"ba7816bf8f01cfea", "abd", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IfMatchSatisfied(c.header, c.document), c.want)
        << "header [" << c.header << "] document [" << c.document << "]";
  }
}

TEST(IfMatch, UnicodeSpaceAroundTheWholeValueIsTrimmed) {
  // U+00A0 and U+3000 around the value.
  EXPECT_TRUE(IfMatchSatisfied("\xC2\xA0" "ba7816bf8f01cfea\xE3\x80\x80", "abc"));
  EXPECT_TRUE(IfMatchSatisfied("\xC2\xA0*", "abc"));
}

}  // namespace
}  // namespace fernwick::specwire
