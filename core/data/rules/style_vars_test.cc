#include "core/data/rules/style_vars.h"

#include <gtest/gtest.h>

namespace fernwick::dataapi {
namespace {

TEST(StyleVarsTest, Read) {
  struct Case {
    const char* style;
    const char* name;
    const char* want;  // nullptr: not declared
  } cases[] = {
      {"--x: 1 !important; --x: 2", "--x", "1"},
      {"--x: 1; --x: 2", "--x", "2"},
      {"--x: 1 ! IMPORTANT ; --x: 2 !important", "--x", "2"},
      {"--X: 1", "--x", nullptr},
      {"color: red", "--x", nullptr},
      {"--x: url(a;b); --y: 'c;d'; --z: [e;f] /* ; */", "--x", "url(a;b)"},
      {"--x: url(a;b); --y: 'c;d'; --z: [e;f] /* ; */", "--y", "'c;d'"},
      {"--x: url(a;b); --y: 'c;d'; --z: [e;f] /* ; */", "--z", "[e;f]"},
      {"--x: a/* c */b", "--x", "a b"},
      {"\xC2\xA0--x:\xC2\xA0v\xC2\xA0", "--x", "v"},
  };
  for (const Case& c : cases) {
    std::string v;
    bool found = ReadStyleVar(c.style, c.name, &v);
    EXPECT_EQ(found, c.want != nullptr) << c.style;
    if (found && c.want) {
      EXPECT_EQ(v, c.want) << c.style;
    }
  }
}

TEST(StyleVarsTest, SplitKeepsEveryPiece) {
  EXPECT_EQ(SplitDeclarations("a:1;;b:2;"), (std::vector<std::string>{"a:1", "", "b:2", ""}));
  EXPECT_EQ(SplitDeclarations("a:url(x;y)"), (std::vector<std::string>{"a:url(x;y)"}));
  EXPECT_EQ(StripComments("a/*x*/b'/*'c/*open"), "a b'/*'c ");
}

TEST(StyleVarsTest, Write) {
  struct Case {
    const char* style;
    const char* value;
    const char* want;
    bool non_empty;
  } cases[] = {
      {"color: red", "5", "color: red; --x: 5", true},
      {"color: red;", "5", "color: red; --x: 5", true},
      {"color: red;  ", "5", "color: red; --x: 5", true},
      {"", "5", "--x: 5", true},
      {"a: 1;  --x: 3 !important; b: 2", "5", "a: 1;  --x: 5 !important; b: 2", true},
      {"--x: 1; b: 2; --x: 3", "5", "--x: 5; b: 2", true},
      {"--x: 1;", "", "", false},
      {"color: red; --x: 1", "", "color: red", true},
  };
  for (const Case& c : cases) {
    StyleWrite w = WriteStyleVar(c.style, "--x", c.value);
    EXPECT_EQ(w.text, c.want) << c.style;
    EXPECT_EQ(w.non_empty, c.non_empty) << c.style;
  }
}

TEST(StyleVarsTest, CustomPropertyNames) {
  EXPECT_TRUE(IsCustomPropertyName("--a_B-9"));
  EXPECT_FALSE(IsCustomPropertyName("--"));
  EXPECT_FALSE(IsCustomPropertyName("-a"));
  EXPECT_FALSE(IsCustomPropertyName("--a.b"));
}

}  // namespace
}  // namespace fernwick::dataapi
