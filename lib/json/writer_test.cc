#include "lib/json/writer.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "lib/json/reader.h"

namespace json {
namespace {

Value FromText(std::string_view text) {
  auto v = Read(text);
  EXPECT_TRUE(v) << text << ": " << v.error().message();
  return v ? *v : Value();
}

struct Form {
  const char* name;
  Value value;
  std::string go;      // Go Marshal
  std::string script;  // JSON.stringify
};

TEST(Writer, ByteFormsOfBothStyles) {
  const double inf = std::numeric_limits<double>::infinity();
  (void)inf;
  Form forms[] = {
      {"1e21", Value(1e21), "1e+21", "1e+21"},
      {"1e20", Value(1e20), "100000000000000000000", "100000000000000000000"},
      {"1e-7", Value(1e-7), "1e-7", "1e-7"},
      {"1e-6", Value(0.000001), "0.000001", "0.000001"},
      {"1.5e300", Value(1.5e300), "1.5e+300", "1.5e+300"},
      {"1.23e-18", Value(123e-20), "1.23e-18", "1.23e-18"},
      {"min subnormal", Value(5e-324), "5e-324", "5e-324"},
      {"max double", Value(1.7976931348623157e308), "1.7976931348623157e+308",
       "1.7976931348623157e+308"},
      {"-0", Value(-0.0), "-0", "0"},
      {"0.1+0.2", Value(0.1 + 0.2), "0.30000000000000004", "0.30000000000000004"},
      {"2.0", Value(2.0), "2", "2"},
      {"-1.5", Value(-1.5), "-1.5", "-1.5"},
      {"123456789012", Value(123456789012.0), "123456789012", "123456789012"},
      {"int64 min", Value(std::numeric_limits<int64_t>::min()), "-9223372036854775808",
       "-9223372036854775808"},
      {"uint64 max", Value(std::numeric_limits<uint64_t>::max()), "18446744073709551615",
       "18446744073709551615"},
      {"2^53+1 read back", FromText("9007199254740993"), "9007199254740993", "9007199254740993"},
      {"1e400 read back", FromText("1e400"), "1e400", "1e400"},
      {"kept text", FromText("[1.50,-0,1E2]"), "[1.50,-0,1E2]", "[1.50,-0,1E2]"},
      {"html", Value("<&>"), R"("\u003c\u0026\u003e")", R"("<&>")"},
      {"separators", Value("a\u2028b\u2029"), R"("a\u2028b\u2029")", "\"a\u2028b\u2029\""},
      {"invalid utf-8", Value(std::string("a\xff\xc3(b")), R"("a\ufffd\ufffd(b")",
       "\"a\xEF\xBF\xBD\xEF\xBF\xBD(b\""},
      {"encoded surrogate", Value(std::string("\xed\xa0\x80")), R"("\ufffd\ufffd\ufffd")",
       "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"controls", Value(std::string("\x01\x1f\b\f\n\r\t\"\\", 9)),
       R"("\u0001\u001f\b\f\n\r\t\"\\")", R"("\u0001\u001f\b\f\n\r\t\"\\")"},
      {"nul", Value(std::string("\0", 1)), R"("\u0000")", R"("\u0000")"},
      {"kept as is", Value("/\x7f\u00e9\U0001F600"), "\"/\x7f\u00e9\U0001F600\"",
       "\"/\x7f\u00e9\U0001F600\""},
      {"empty containers", FromText("[[],{},\"\"]"), "[[],{},\"\"]", "[[],{},\"\"]"},
      {"nested", FromText(R"({"a":[1,{"b":null}],"c":true})"), R"({"a":[1,{"b":null}],"c":true})",
       R"({"a":[1,{"b":null}],"c":true})"},
      {"script key order", FromText(R"({"b":1,"10":2,"a":3,"2":4,"01":5})"),
       R"({"b":1,"10":2,"a":3,"2":4,"01":5})", R"({"2":4,"10":2,"b":1,"a":3,"01":5})"},
      {"index bound", FromText(R"({"x":0,"4294967295":1,"4294967294":2})"),
       R"({"x":0,"4294967295":1,"4294967294":2})", R"({"4294967294":2,"x":0,"4294967295":1})"},
  };
  for (const Form& f : forms) {
    auto go = Write(f.value, GoOptions());
    ASSERT_TRUE(go) << f.name;
    EXPECT_EQ(*go, f.go) << f.name;
    EXPECT_EQ(WriteScript(f.value), f.script) << f.name;
  }
}

TEST(Writer, NumbersFromDoubleWhenAsked) {
  WriteOptions o = GoOptions();
  o.reformat_numbers = true;
  EXPECT_EQ(*Write(FromText("[1.50,-0,1E2,1e400,9007199254740993]"), o),
            "[1.5,-0,100,1e400,9007199254740992]");
  o.style = Style::kScript;
  EXPECT_EQ(*Write(FromText("[-0,1e-7]"), o), "[0,1e-7]");
}

TEST(Writer, NonFiniteNumbers) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  struct {
    double d;
    const char* go_error;
  } cases[] = {{nan, "json: unsupported value: NaN"},
               {inf, "json: unsupported value: +Inf"},
               {-inf, "json: unsupported value: -Inf"}};
  for (const auto& c : cases) {
    Value v = Value::MakeArray().Append(1).Append(c.d);
    auto go = Write(v);
    ASSERT_FALSE(go);
    EXPECT_EQ(go.error().message(), c.go_error);
    EXPECT_EQ(WriteScript(v), "[1,null]");
  }
  EXPECT_EQ(ScriptNumberText(nan), "NaN");
  EXPECT_EQ(ScriptNumberText(-inf), "-Infinity");
  EXPECT_EQ(ScriptNumberText(-0.0), "0");
  EXPECT_EQ(ScriptNumberText(1e21), "1e+21");
}

TEST(Writer, HtmlEscapingCanBeTurnedOff) {
  Value v = Value::MakeObject().Set("<k>", "a&b");
  EXPECT_EQ(*Write(v), R"({"\u003ck\u003e":"a\u0026b"})");
  EXPECT_EQ(*Write(v, GoNoHtmlOptions()), R"({"<k>":"a&b"})");
}

TEST(Writer, SortedKeysForMaps) {
  WriteOptions o = GoOptions();
  o.key_order = KeyOrder::kSorted;
  EXPECT_EQ(*Write(FromText(R"({"b":1,"a":{"z":1,"B":2},"\u00e9":3,"A":4})"), o),
            "{\"A\":4,\"a\":{\"B\":2,\"z\":1},\"b\":1,\"\u00e9\":3}");
}

TEST(Writer, Indentation) {
  Value v = FromText(R"({"a":[1,{}],"b":{"c":[]},"10":"x"})");
  EXPECT_EQ(*Write(v, GoIndentOptions()),
            "{\n"
            "  \"a\": [\n"
            "    1,\n"
            "    {}\n"
            "  ],\n"
            "  \"b\": {\n"
            "    \"c\": []\n"
            "  },\n"
            "  \"10\": \"x\"\n"
            "}");
  WriteOptions s = ScriptOptions();
  s.indent = "  ";
  EXPECT_EQ(WriteScript(v, s),
            "{\n"
            "  \"10\": \"x\",\n"
            "  \"a\": [\n"
            "    1,\n"
            "    {}\n"
            "  ],\n"
            "  \"b\": {\n"
            "    \"c\": []\n"
            "  }\n"
            "}");
  // Go's MarshalIndent puts the prefix after every line break, not first;
  // its Encoder adds a line feed.
  WriteOptions p = GoOptions();
  p.prefix = ">";
  p.indent = "\t";
  p.trailing_newline = true;
  EXPECT_EQ(*Write(FromText("[1,[2]]"), p), "[\n>\t1,\n>\t[\n>\t\t2\n>\t]\n>]\n");
  EXPECT_EQ(*Write(FromText("[]"), p), "[]\n");
}

TEST(Writer, AppendQuotedAndDouble) {
  std::string out = "x=";
  AppendQuoted(&out, "\t<\u2028", Style::kScript, true);
  EXPECT_EQ(out, "x=\"\\t<\u2028\"");
  out.clear();
  AppendQuoted(&out, "\t<\u2028", Style::kGo, true);
  EXPECT_EQ(out, R"("\t\u003c\u2028")");
  out.clear();
  ASSERT_TRUE(AppendDouble(&out, 0.5, Style::kGo));
  EXPECT_EQ(out, "0.5");
  EXPECT_FALSE(AppendDouble(&out, std::nan(""), Style::kGo));
}

// Long texts are walked 16 bytes at a time; each byte that needs escaping,
// at every offset, comes out as it does in a short text (walked byte by
// byte): the quoted whole is the quoted pieces joined.
TEST(Writer, AppendQuotedLongTextsAsShortPieces) {
  const std::string specials[] = {"\"", "\\", "\x01", "\x1f", "<", ">", "&", "\xc3\xa9", "\xe2\x80\xa8", "\xff", "\x7f"};
  auto quoted = [](std::string_view text, Style style, bool html) {
    std::string out;
    AppendQuoted(&out, text, style, html);
    return out;
  };
  for (Style style : {Style::kGo, Style::kScript}) {
    for (bool html : {false, true}) {
      for (const std::string& special : specials) {
        for (size_t at = 0; at < 40; ++at) {
          const std::string before(at, 'a'), after(40 - at, 'b');
          const std::string whole = quoted(before + special + after, style, html);
          std::string joined = "\"";
          for (std::string_view piece : {std::string_view(before), std::string_view(special), std::string_view(after)}) {
            for (size_t i = 0; i < piece.size(); i += 8) {
              const std::string q = quoted(piece.substr(i, piece == special ? piece.size() : 8), style, html);
              joined += q.substr(1, q.size() - 2);
              if (piece == special) break;
            }
          }
          joined += "\"";
          EXPECT_EQ(whole, joined) << special << " at " << at;
        }
      }
    }
  }
}

// Markup dense with escapes of every kind, several in each 16 bytes and
// beside multi-byte characters, comes out as its units' escapes joined.
TEST(Writer, AppendQuotedDenseMixedText) {
  const std::string units[] = {"<", "p", ">", "&", "\"", "\\", "\n", "\x01", "\x7f", "\xc3\xa9", "\xe2\x80\xa8",
                               "\xff", "\xe2\x82", "abc", "\xf0\x9f\x98\x80"};
  auto quoted = [](std::string_view text, Style style, bool html) {
    std::string out;
    AppendQuoted(&out, text, style, html);
    return out.substr(1, out.size() - 2);
  };
  for (Style style : {Style::kGo, Style::kScript}) {
    for (bool html : {false, true}) {
      std::string text, want;
      // Units in a fixed order whose stride walks every pairing of them.
      for (size_t i = 0; i < 3000; ++i) {
        const std::string& u = units[(i * 7 + i / 15) % std::size(units)];
        text += u;
        want += quoted(u, style, html);
      }
      EXPECT_EQ(quoted(text, style, html), want) << static_cast<int>(style) << html;
    }
  }
}

// A text that grows past the room first set aside for it (dense escapes,
// after text already in the string) comes out as its escapes joined.
TEST(Writer, AppendQuotedGrowsPastItsFirstRoom) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"\x01", "\\u0001"}, {"\"", "\\\""}, {"\n", "\\n"}, {"\xff", "\\ufffd"}, {"\xe2\x80\xa8", "\\u2028"}};
  for (const auto& [unit, escaped] : cases) {
    for (size_t count : {1u, 255u, 256u, 4097u, 70000u}) {
      std::string text, want = "prefix\"";
      for (size_t i = 0; i < count; ++i) {
        text += unit;
        text += 'a';
        want += escaped;
        want += 'a';
      }
      want += '"';
      std::string out = "prefix";
      AppendQuoted(&out, text, Style::kGo, false);
      EXPECT_EQ(out, want) << escaped << " x " << count;
    }
  }
}

TEST(Writer, ASizeHintHoldsTheWholeTextOfQuietValues) {
  // Written into a buffer reserved by the hint, a value's text never makes
  // the buffer grow (a grown buffer would copy every page written so far).
  const std::string page(3 << 20, 'p');
  std::string some_escapes(64 * 1024, 'q');
  for (size_t i = 0; i < some_escapes.size(); i += 100) some_escapes[i] = '\n';
  struct Case {
    const char* what;
    Value v;
  } cases[] = {
      {"one long string", Value(page)},
      {"strings of an object, numbers and booleans", Value(Object{{"a", Value(page)},
                                                                  {"b", Value(Object{{"c", Value(page)}, {"n", Value(12.5)}})},
                                                                  {"t", Value(true)},
                                                                  {"z", Value()}})},
      {"an array of strings", [&] {
         Value a = Value::MakeArray();
         for (int i = 0; i < 3; ++i) a.Append(Value(page));
         return a;
       }()},
      {"a string with a few escapes", Value(some_escapes)},
      {"short keys and strings", Value(Object{{"k", Value("v")}, {"kk", Value(Object{{"x", Value("yz")}})}})},
      {"a string with a few escapes", Value(some_escapes)},
      {"short keys and strings", Value(Object{{"k", Value("v")}, {"kk", Value(Object{{"x", Value("yz")}})}})},
      {"empty containers", Value(Object{{"a", Value::MakeArray()}, {"o", Value(Object{})}})},
  };
  for (const Case& c : cases) {
    WriteOptions wo = GoOptions();
    wo.escape_html = false;
    std::string text;
    text.reserve(WrittenSizeHint(c.v));
    const size_t capacity = text.capacity();
    ASSERT_TRUE(Append(&text, c.v, wo)) << c.what;
    EXPECT_EQ(text.capacity(), capacity) << c.what;
    EXPECT_EQ(text, *Write(c.v, wo)) << c.what;
  }
}

}  // namespace
}  // namespace json
