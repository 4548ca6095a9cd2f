#include "lib/json/reader.h"

#include <cmath>

#include <gtest/gtest.h>

#include "lib/json/writer.h"

namespace json {
namespace {

TEST(Reader, ErrorsCarryGoTextAndOffset) {
  struct {
    std::string in;
    std::string message;
  } cases[] = {
      {"", "json: unexpected end of JSON input at offset 0"},
      {"  ", "json: unexpected end of JSON input at offset 2"},
      {"[1,2", "json: unexpected end of JSON input at offset 4"},
      {"[1] x", "json: invalid character 'x' after top-level value at offset 4"},
      {"{} {}", "json: invalid character '{' after top-level value at offset 3"},
      {"01", "json: invalid character '1' after top-level value at offset 1"},
      {"[01]", "json: invalid character '1' after array element at offset 2"},
      {"-", "json: unexpected end of JSON input at offset 1"},
      {"-a", "json: invalid character 'a' in numeric literal at offset 1"},
      {"1.e5", "json: invalid character 'e' in numeric literal at offset 2"},
      {"1e+", "json: unexpected end of JSON input at offset 3"},
      {"+1", "json: invalid character '+' looking for beginning of value at offset 0"},
      {"NaN", "json: invalid character 'N' looking for beginning of value at offset 0"},
      {"[1,]", "json: invalid character ']' looking for beginning of value at offset 3"},
      {"tru", "json: unexpected end of JSON input at offset 3"},
      {"trUe", "json: invalid character 'U' in literal true (expecting 'u') at offset 2"},
      {"\"a\\x\"", "json: invalid character 'x' in string escape code at offset 3"},
      {"\"\\u12G4\"", "json: invalid character 'G' in \\u hexadecimal character escape at offset 5"},
      {"\"a\nb\"", "json: invalid character '\\n' in string literal at offset 2"},
      {"\"a\x01\"", "json: invalid character '\\x01' in string literal at offset 2"},
      {"\"abc", "json: unexpected end of JSON input at offset 4"},
      {"{\"a\" 1}", "json: invalid character '1' after object key at offset 5"},
      {"{\"a\":1 \"b\":2}", "json: invalid character '\"' after object key:value pair at offset 7"},
      {"{1:2}", "json: invalid character '1' looking for beginning of object key string at offset 1"},
      {"{\"a\":1,}", "json: invalid character '}' looking for beginning of object key string at offset 7"},
      {"\xef\xbb\xbf{}", "json: invalid character '\\xef' looking for beginning of value at offset 0"},
  };
  for (const auto& c : cases) {
    ReadInfo info;
    auto r = Read(c.in, {}, &info);
    ASSERT_FALSE(r) << c.in;
    EXPECT_EQ(r.error().message(), c.message) << c.in;
    EXPECT_TRUE(r.error().Is(base::kInvalid)) << c.in;
    EXPECT_EQ(info.offset, std::stoul(c.message.substr(c.message.rfind(' ') + 1))) << c.in;
  }
}

TEST(Reader, DepthAndSizeLimits) {
  ReadOptions o;
  o.max_depth = 3;
  EXPECT_TRUE(Read("[[{\"a\":[]}]]", {}));
  EXPECT_TRUE(Read("[[{}]]", o));
  auto deep = Read("[[{\"a\":[]}]]", o);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message(), "json: exceeded max depth at offset 7");
  EXPECT_TRUE(deep.error().Is(base::kTooLarge));

  // The default limit stops runaway nesting well before the stack does.
  std::string nested(100000, '[');
  auto r = Read(nested);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(base::kTooLarge));

  ReadOptions small;
  small.max_bytes = 4;
  EXPECT_TRUE(Read("[12]", small));
  auto big = Read("[123]", small);
  ASSERT_FALSE(big);
  EXPECT_TRUE(big.error().Is(base::kTooLarge));
  EXPECT_EQ(big.error().message(), "json: input of 5 bytes exceeds the limit of 4 bytes at offset 4");
}

TEST(Reader, StringDecoding) {
  struct {
    const char* name;
    std::string in;
    std::string want;
  } cases[] = {
      {"pair", R"("\ud83d\ude00")", "\U0001F600"},
      {"upper hex", R"("\uD83D\uDE00\u00E9")", "\U0001F600\u00e9"},
      {"lone high", R"("\ud83d")", "\uFFFD"},
      {"lone low", R"("\ude00x")", "\uFFFDx"},
      {"high then char", R"("\ud83dx")", "\uFFFDx"},
      {"high then non-low", R"("\ud83d\u0041")", "\uFFFDA"},
      {"high high low", R"("\ud83d\ud83d\ude00")", "\uFFFD\U0001F600"},
      {"short escapes", R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {"nul", R"("a\u0000b")", std::string("a\0b", 3)},
      {"raw utf-8", "\"\u00e9\u2028\U0001F600\"", "\u00e9\u2028\U0001F600"},
      {"invalid byte", "\"a\xff" "b\"", "a\uFFFD" "b"},
      {"truncated sequence", "\"\xe2\x82\"", "\uFFFD\uFFFD"},
      {"encoded surrogate", "\"\xed\xa0\x80\"", "\uFFFD\uFFFD\uFFFD"},
      {"overlong", "\"\xc0\xaf\"", "\uFFFD\uFFFD"},
      {"long plain then escape", R"("abcdefghijklmnopqrstuvwxyz\n0123456789")",
       "abcdefghijklmnopqrstuvwxyz\n0123456789"},
      {"del and slash", "\"\x7f/\"", "\x7f/"},
      {"backslashes before the closing quote", R"("a\\\\")", "a\\\\"},
      {"an escaped quote after escaped backslashes", R"("\\\"x")", "\\\"x"},
      {"escaped quotes in a long page", [] {
         std::string in = "\"";
         for (int i = 0; i < 20000; ++i) in += R"(<a href=\"x\">\\</a>)";
         return in + "\"";
       }(),
       [] {
         std::string want;
         for (int i = 0; i < 20000; ++i) want += R"(<a href="x">\</a>)";
         return want;
       }()},
      {"an escape, then a string that follows", R"(["\n", "b\"c"])", ""},
  };
  for (const auto& c : cases) {
    auto v = Read(c.in);
    ASSERT_TRUE(v) << c.name << ": " << v.error().message();
    if (v->IsArray()) {
      ASSERT_EQ(v->array().size(), 2u) << c.name;
      EXPECT_EQ(v->array()[0].string(), "\n") << c.name;
      EXPECT_EQ(v->array()[1].string(), "b\"c") << c.name;
      continue;
    }
    ASSERT_TRUE(v->IsString()) << c.name;
    EXPECT_EQ(v->string(), c.want) << c.name;
    // Built in one buffer no larger than its encoded form, never grown.
    if (c.in.size() > 100000) { EXPECT_LE(v->string().capacity(), c.in.size()) << c.name; }
  }
}

TEST(Reader, InvalidUtf8Options) {
  std::string in = "[\"ok\",\"a\xff\"]";
  ReadOptions keep;
  keep.invalid_utf8 = InvalidUtf8::kKeep;
  EXPECT_EQ((*Read(in, keep))[1].string(), "a\xff");
  ReadOptions refuse;
  refuse.invalid_utf8 = InvalidUtf8::kRefuse;
  ReadInfo info;
  auto r = Read(in, refuse, &info);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "json: invalid UTF-8 in string at offset 8");
  EXPECT_EQ(info.offset, 8u);
}

TEST(Reader, NumbersKeepTheirText) {
  auto v = Read("[9007199254740993, 1e400, -1e400, 1e-400, -0, 0.1, 12345678901234567890, 1E+2]");
  ASSERT_TRUE(v);
  const Array& a = v->array();
  EXPECT_EQ(a[0].number().text(), "9007199254740993");
  EXPECT_EQ(*a[0].AsInt(), 9007199254740993LL);
  EXPECT_TRUE(std::isinf(a[1].number().value()) && a[1].number().value() > 0);
  EXPECT_EQ(a[1].number().text(), "1e400");
  EXPECT_TRUE(std::isinf(a[2].number().value()) && a[2].number().value() < 0);
  EXPECT_EQ(a[3].number().value(), 0.0);
  EXPECT_TRUE(std::signbit(a[4].number().value()));
  EXPECT_EQ(a[5].number().value(), 0.1);
  EXPECT_FALSE(a[6].AsInt());
  EXPECT_EQ(*a[6].AsUint(), 12345678901234567890ULL);
  EXPECT_EQ(a[7].number().value(), 100.0);
  EXPECT_FALSE(a[7].number().IsInteger());
}

TEST(Reader, NumbersAsDoubles) {
  ReadOptions o;
  o.keep_number_text = false;
  auto v = Read("[1.50, -0, 1E2, 9007199254740993, 1e400, 1e-400]", o);
  ASSERT_TRUE(v);
  EXPECT_FALSE((*v)[0].number().has_text());
  EXPECT_EQ(*Write(*v), "[1.5,-0,100,9007199254740992,1e400,0]");
  EXPECT_EQ(WriteScript(*v), "[1.5,0,100,9007199254740992,1e400,0]");
}

TEST(Reader, DuplicateKeysLastValueFirstPlace) {
  auto v = Read(R"({"a":1,"b":2,"a":{"x":3},"c":4,"b":5})");
  ASSERT_TRUE(v);
  EXPECT_EQ(*Write(*v), R"({"a":{"x":3},"b":5,"c":4})");

  // The same in objects around the sizes where lookups become hashed.
  for (int n : {5, 23, 24, 28, 31, 32, 33, 100}) {
    std::string text = "{";
    for (int i = 0; i < n; i++) text += fmt::format("\"k{}\":{},", i, i);
    text += fmt::format("\"k3\":\"late\",\"k{}\":true}}", n - 1);
    auto big = Read(text);
    ASSERT_TRUE(big) << n;
    EXPECT_EQ(big->size(), static_cast<size_t>(n)) << n;
    EXPECT_EQ(big->object().members()[3].key, "k3") << n;
    EXPECT_EQ((*big)["k3"].string(), "late") << n;
    EXPECT_EQ((*big)[fmt::format("k{}", n - 1)].bool_value(), true) << n;
    EXPECT_EQ((*big)["k2"].IntOr(-1), 2) << n;
    EXPECT_EQ(big->Find(fmt::format("k{}", n)), nullptr) << n;
  }
}

TEST(Reader, PrefixReadsAStreamOfValues) {
  std::string_view stream = " {\"a\":1}\n[2] \"three\"4 \n";
  std::vector<std::string> got;
  for (;;) {
    ReadInfo info;
    auto v = ReadPrefix(stream, {}, &info);
    if (!v) {
      EXPECT_TRUE(v.error().Is(base::kEOF)) << v.error().message();
      break;
    }
    got.push_back(*Write(*v));
    stream.remove_prefix(info.offset);
  }
  EXPECT_EQ(got, (std::vector<std::string>{R"({"a":1})", "[2]", R"("three")", "4"}));

  auto bad = ReadPrefix("[1 2]");
  ASSERT_FALSE(bad);
  EXPECT_FALSE(bad.error().Is(base::kEOF));

  ReadOptions small;
  small.max_bytes = 5;
  ReadInfo info;
  EXPECT_TRUE(ReadPrefix("  [1,2] [1,2,3,4]", small, &info));
  EXPECT_EQ(info.offset, 7u);
  auto over = ReadPrefix("[1,2,3,4]", small);
  ASSERT_FALSE(over);
  EXPECT_TRUE(over.error().Is(base::kTooLarge));
}

TEST(Reader, Valid) {
  EXPECT_TRUE(Valid(" [1, {\"a\": null}] "));
  EXPECT_FALSE(Valid("[1, {\"a\": nul}]"));
}

}  // namespace
}  // namespace json
