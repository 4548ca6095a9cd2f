#include "lib/json/token_reader.h"

#include <gtest/gtest.h>

namespace json {
namespace {

// Tokens as compact text: delimiters as themselves, keys as k:TEXT, strings
// as s:TEXT, numbers as n:TEXT, then t/f/null, "|" for the end.
std::string Tokens(std::string_view in, std::string* error = nullptr) {
  TokenReader tr(in);
  std::string out;
  for (;;) {
    auto t = tr.Next();
    if (!t) {
      if (error) *error = t.error().message();
      return out;
    }
    if (!out.empty()) out += ' ';
    switch (t->kind) {
      case TokenKind::kBeginObject: out += '{'; break;
      case TokenKind::kEndObject: out += '}'; break;
      case TokenKind::kBeginArray: out += '['; break;
      case TokenKind::kEndArray: out += ']'; break;
      case TokenKind::kKey: out += "k:" + t->text; break;
      case TokenKind::kString: out += "s:" + t->text; break;
      case TokenKind::kNumber: out += "n:" + t->text; break;
      case TokenKind::kBool: out += t->bool_value ? "t" : "f"; break;
      case TokenKind::kNull: out += "null"; break;
      case TokenKind::kEnd: out += '|'; return out;
    }
  }
}

TEST(TokenReader, TokensAndErrors) {
  struct {
    const char* in;
    const char* tokens;
    const char* error;
  } cases[] = {
      {R"({"a":[1,2.50e+3,"x\u00e9"],"b":{},"c":[],"d":true,"e":null})",
       "{ k:a [ n:1 n:2.50e+3 s:x\u00e9 ] k:b { } k:c [ ] k:d t k:e null } |", ""},
      {" 1 \"two\"\n[3]{}", "n:1 s:two [ n:3 ] { } |", ""},
      {"", "|", ""},
      {"[1,]", "[ n:1", "json: invalid character ']' looking for beginning of value at offset 3"},
      {"{\"a\":1,}", "{ k:a n:1",
       "json: invalid character '}' looking for beginning of object key string at offset 7"},
      {"{\"a\" 1}", "{", "json: invalid character '1' after object key at offset 5"},
      {"[1 2]", "[ n:1", "json: invalid character '2' after array element at offset 3"},
      {"{\"a\":1]", "{ k:a n:1", "json: invalid character ']' after object key:value pair at offset 6"},
      {"[1", "[ n:1", "json: unexpected end of JSON input at offset 2"},
      {"]", "", "json: invalid character ']' looking for beginning of value at offset 0"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(Tokens(c.in, &error), c.tokens) << c.in;
    EXPECT_EQ(error, c.error) << c.in;
  }
}

TEST(TokenReader, RawValuesAndMore) {
  // Keep "args" raw, read the rest by token.
  std::string_view in = R"({"id":"x1", "args" : { "n": 1.50, "s": "\u003c" } , "list":[1, [2] ,3]})";
  TokenReader tr(in);
  ASSERT_EQ(tr.Next()->kind, TokenKind::kBeginObject);
  std::string raw_args;
  std::vector<std::string> list;
  while (tr.More()) {
    Token key = *tr.Next();
    ASSERT_EQ(key.kind, TokenKind::kKey);
    if (key.text == "args") {
      raw_args = std::string(*tr.NextRaw());
    } else if (key.text == "list") {
      ASSERT_EQ(tr.Next()->kind, TokenKind::kBeginArray);
      while (tr.More()) list.push_back(std::string(*tr.NextRaw()));
      ASSERT_EQ(tr.Next()->kind, TokenKind::kEndArray);
    } else {
      ASSERT_TRUE(tr.NextRaw());
    }
  }
  EXPECT_EQ(tr.Next()->kind, TokenKind::kEndObject);
  EXPECT_EQ(tr.Next()->kind, TokenKind::kEnd);
  EXPECT_EQ(raw_args, R"({ "n": 1.50, "s": "\u003c" })");
  EXPECT_EQ(list, (std::vector<std::string>{"1", "[2]", "3"}));

  TokenReader bad("[1,{]");
  ASSERT_TRUE(bad.Next());
  ASSERT_TRUE(bad.NextRaw());
  auto r = bad.NextRaw();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "json: invalid character ']' looking for beginning of object key string at offset 4");
  EXPECT_FALSE(bad.Next());  // the error repeats

  ReadOptions shallow;
  shallow.max_depth = 2;
  TokenReader deep("[[[1]]]", shallow);
  ASSERT_TRUE(deep.Next());
  ASSERT_TRUE(deep.Next());
  auto d = deep.Next();
  ASSERT_FALSE(d);
  EXPECT_TRUE(d.error().Is(base::kTooLarge));
}

TEST(TokenReader, CompactAndIndent) {
  std::string_view in = " { \"a\" : [ 1.50 , \"<\\u00e9>\" , {} , [ ] ] ,\n \"b\" : { \"c\" : null } } ";
  EXPECT_EQ(*Compact(in), R"({"a":[1.50,"<\u00e9>",{},[]],"b":{"c":null}})");
  EXPECT_EQ(*Compact("\"a<b\u2028\""), "\"a<b\u2028\"");
  EXPECT_EQ(*Compact("\"a<b\u2028\"", true), R"("a\u003cb\u2028")");
  EXPECT_EQ(*Indent(in, "", "  "),
            "{\n"
            "  \"a\": [\n"
            "    1.50,\n"
            "    \"<\\u00e9>\",\n"
            "    {},\n"
            "    []\n"
            "  ],\n"
            "  \"b\": {\n"
            "    \"c\": null\n"
            "  }\n"
            "}");
  EXPECT_EQ(*Indent("[1,[2]]", "#", "\t"), "[\n#\t1,\n#\t[\n#\t\t2\n#\t]\n#]");
  EXPECT_EQ(*Indent("7", "", "  "), "7");
  auto two = Compact("1 2");
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().message(), "json: invalid character '2' after top-level value at offset 2");
  EXPECT_FALSE(Compact(""));
  EXPECT_FALSE(Indent("[1", "", " "));
}

}  // namespace
}  // namespace json
