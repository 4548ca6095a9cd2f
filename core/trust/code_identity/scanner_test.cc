#include "core/trust/code_identity/scanner.h"

#include <gtest/gtest.h>

namespace fernwick::codeset {
namespace {

using List = std::vector<std::string>;

TEST(ScanModuleSpecifiers, Cases) {
  struct Case {
    std::string text;
    bool module;
    List want;
    bool clean;
  } cases[] = {
      {"import x from 'a'; export * from 'b'; import 'c'; import('d')", true, {"a", "b", "c", "d"}, true},
      {"import x from 'a'; export * from 'b'; import 'c'; import('d')", false, {"d"}, true},
      {"obj.import('x'); a?.import('x'); import(name); import(`${a}x`)", true, {}, true},
      {"import(`./m.js`)", false, {"./m.js"}, true},
      {"import { from } from 'z'", true, {"z"}, true},
      {"export type { A } from 'ty'; export { b as c } from \"bc\"", true, {"ty", "bc"}, true},
      {"if (a) /x'/.test(b); import('q')", false, {"q"}, true},
      {"x = a.if (1) / 2; import('r')", false, {"r"}, true},
      {"const half = 10 / 2; import('lost')\nimport('kept')", false, {"kept"}, false},
      {"// import('no')\n/* import('no') */ '<!-- import(\"no\")' ; import('yes')", false, {"yes"}, true},
      {"import('a') /* open", false, {"a"}, false},
      {"`a${b}c` + import('t')", false, {"t"}, true},
      {"`a${b", false, {}, false},
      {"'unterminated\nimport('u')", false, {"u"}, false},
  };
  for (const Case& c : cases) {
    Specifiers got = ScanModuleSpecifiers(c.text, c.module);
    EXPECT_EQ(got.specifiers, c.want) << c.text;
    EXPECT_EQ(got.clean, c.clean) << c.text;
  }
}

TEST(TokenizeJS, StringEscapes) {
  Tokens t = TokenizeJS(R"js('\u{1F600}' "\uD83D\uDE00" '\x41\0\q\
b')js");
  ASSERT_EQ(t.tokens.size(), 3u);
  EXPECT_EQ(t.tokens[0].val, "\xF0\x9F\x98\x80");
  EXPECT_EQ(t.tokens[1].val, "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(t.tokens[2].val, std::string("A\0qb", 4));
  EXPECT_TRUE(t.clean);
}

TEST(ScanImportMapSources, Cases) {
  struct Case {
    std::string text;
    List want;
  } cases[] = {
      {R"j({"imports":{"a":"./a.js","b":5},"scopes":{"/s/":{"c":"./c.js"}}})j", {"./a.js", "./c.js"}},
      {R"j({"other":{"x":"no"},"imports":{"a":["no"],"b":"yes"}})j", {"yes"}},
      {R"j(["./a.js"])j", {}},
      {R"j({"imports":{"a":"./a.js","b" oops)j", {"./a.js"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ScanImportMapSources(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace fernwick::codeset
