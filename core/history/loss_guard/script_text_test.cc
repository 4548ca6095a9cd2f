#include "core/history/loss_guard/script_text.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "lib/json/node_check.h"

#include "core/history/loss_guard/test_values.h"
#include "lib/json/value.h"
#include "lib/json/writer.h"

namespace fernwick::dataguard {
namespace {

using dataapi::Object;
using dataapi::Value;


TEST(WriteString, EscapesOnlyWhatStringifyEscapes) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"a\tb\nc\x1f\u2028", "\"a\\tb\\nc\\u001f\u2028\""},
      {"\b\f\r\"\\", "\"\\b\\f\\r\\\"\\\\\""},
      {"<>&/\x7f\u2029", "\"<>&/\x7f\u2029\""},
      {std::string("\0", 1), "\"\\u0000\""},
      {"x\xffy", "\"x\uFFFDy\""},
      {"\U0001F600", "\"\U0001F600\""},
  };
  for (const Case& c : cases) {
    std::string out;
    WriteString(&out, c.in);
    EXPECT_EQ(out, c.want) << c.in;
  }
}

TEST(WriteValue, ObjectMembersInScriptOrderAndNumbersAsScriptPrints) {
  Object o;
  o.Set("b", Value(1));
  o.Set("10", Value(true));
  o.Set("2", Value());
  o.Set("a", Value(dataapi::List{Value(1.5), Value(-0.0), Value(1e21), Value(1e-7), Value("x")}));
  EXPECT_EQ(ScriptJSON(Value(o)), "{\"2\":null,\"10\":true,\"b\":1,\"a\":[1.5,0,1e+21,1e-7,\"x\"]}");
  EXPECT_EQ(ScriptJSON(Value(std::nan(""))), "null");
  EXPECT_EQ(ScriptJSON(dataapi::MissingValue()), "null");
  EXPECT_EQ(ScriptJSON(Value::NumberText("12.50", 12.5)), "12.50");
}

TEST(JsSpace, TrimRemovesExactlyScriptWhiteSpace) {
  for (char32_t c : {0x09, 0x0D, 0x20, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0xFEFF}) {
    EXPECT_TRUE(IsJSSpace(c)) << std::hex << static_cast<uint32_t>(c);
  }
  for (char32_t c : {0x85, 0x180E, 0x200B, 0x08, 0x41}) EXPECT_FALSE(IsJSSpace(c)) << std::hex << static_cast<uint32_t>(c);
  EXPECT_EQ(JsTrim("\u3000 \tab c\u00a0\ufeff"), "ab c");
  EXPECT_EQ(JsTrim("\u0085x\u0085"), "\u0085x\u0085");
  EXPECT_EQ(JsTrim(" \xff "), "\xff");
  EXPECT_EQ(JsTrim("   "), "");
  // Plain ends on one side only, and plain ends around inner spaces.
  EXPECT_EQ(JsTrim("a b\u00a0"), "a b");
  EXPECT_EQ(JsTrim("\u2028a b"), "a b");
  EXPECT_EQ(JsTrim("a\x0b"), "a");
  EXPECT_EQ(JsTrim("\ta"), "a");
  EXPECT_EQ(JsTrim("a \u3000 b"), "a \u3000 b");
  EXPECT_EQ(JsTrim("z"), "z");
  EXPECT_EQ(JsTrim(""), "");
}

TEST(JsLess, ComparesUTF16Units) {
  EXPECT_TRUE(JsLess("\U0001F600", "\uFF01"));  // 0xD83D before 0xFF01
  EXPECT_FALSE(JsLess("\uFF01", "\U0001F600"));
  EXPECT_TRUE(JsLess("ab", "abc"));
  EXPECT_FALSE(JsLess("abc", "ab"));
  EXPECT_FALSE(JsLess("ab", "ab"));
  EXPECT_TRUE(JsLess("B", "a"));
  EXPECT_TRUE(JsLess("\u00e9", "\u0101"));
}

TEST(UTF16Len, CountsUnitsPastLongASCIIRuns) {
  struct Case {
    std::string text;
    size_t units;
  } cases[] = {
      {"", 0},
      {"abcdefghij", 10},
      {"abcdefghijklmnopq", 17},
      {"abcdefghij\xC3\xA9", 11},                // é after a run of eight and more
      {"abcdefghi\xF0\x9F\x98\x80", 11},           // a pair of units
      {"abcdefghij\xFF", 11},                     // a bad byte counts as U+FFFD
      {"\xE2\x82\xAC" + std::string(20, 'x'), 21},  // a wide character first
  };
  for (const Case& c : cases) EXPECT_EQ(UTF16Len(c.text), c.units) << c.text;
}

TEST(JsLower, SigmaDottedIAndSimpleMapping) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"ΟΔΟΣ", "οδος"},           // final sigma after a letter at the end
      {"ΟΔΟΣ ΚΑΙ", "οδος και"},   // ends a word before a space
      {"ΣΑΣ", "σας"},             // inside a word, then final
      {"Σ", "σ"},                 // alone
      {"ΑΣ'", "ας'"},             // case-ignorable after it is passed over
      {"ΑΣΑ", "ασα"},
      {"\u0130", "i\u0307"},
      {"ÀÉÎ ЖЁ ABC", "àéî жё abc"},
      {"x\xffY", "x\uFFFDy"},
  };
  for (const Case& c : cases) EXPECT_EQ(JsLower(c.in), c.want) << c.in;
}

TEST(CaseClasses, CasedAndCaseIgnorable) {
  EXPECT_TRUE(IsCased(U'A'));
  EXPECT_TRUE(IsCased(U'ǅ'));  // title case
  EXPECT_FALSE(IsCased(U'1'));
  EXPECT_FALSE(IsCased(U'あ'));
  for (char32_t c : {U'\'', U'.', U':', U'^', U'`', U'\u00ad', U'\u2019', U'\u0301', U'\u02b0', U'\u200d'}) {
    EXPECT_TRUE(IsCaseIgnorable(c)) << std::hex << static_cast<uint32_t>(c);
  }
  EXPECT_FALSE(IsCaseIgnorable(U'a'));
  EXPECT_FALSE(IsCaseIgnorable(U' '));
}

// --- Agreement with a real script engine. ---


// The value as JSON that Node reads back to the same data: Go-style
// escaping turns each bad byte into one U+FFFD, as our writer does.
json::Value ToJSON(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kBool: return json::Value(v.flag());
    case Value::Kind::kNumber:
      if (!v.number().text.empty()) return json::Value(json::Number::FromCheckedText(v.number().text, v.number().value));
      return json::Value(v.number().value);
    case Value::Kind::kText: return json::Value(v.text());
    case Value::Kind::kList: {
      json::Array a;
      for (const Value& e : v.list()) a.push_back(ToJSON(e));
      return json::Value(std::move(a));
    }
    case Value::Kind::kObject: {
      json::Object o;
      for (const auto& m : v.object().Members()) o.Set(m.key, ToJSON(m.value));
      return json::Value(std::move(o));
    }
    default: return json::Value();
  }
}

std::string RandomText(std::mt19937_64& rng) {
  static const char* pieces[] = {"a", "Z", " ", "\"", "\\", "/", "<", "&", "\x7f", "\u00e9", "\u2028", "\u2029",
                                 "\U0001F600", "\uFEFF", "\uFF01", "\xff", "\xc3", "\xe2\x82", "Σ", "\u0130",
                                 "'", "\u0301", "Ж", "\t", "ǅ", "\u00a0", "ΑΣ", "x1"};
  std::string s;
  size_t n = rng() % 10;
  for (size_t i = 0; i < n; i++) {
    if (rng() % 6 == 0) {
      s.push_back(static_cast<char>(rng() % 0x20));
    } else {
      s += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
    }
  }
  return s;
}

double RandomDouble(std::mt19937_64& rng) {
  switch (rng() % 5) {
    case 0: {
      for (;;) {
        uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (std::isfinite(d)) return d;
      }
    }
    case 1: return std::pow(10.0, static_cast<int>(rng() % 50) - 25);
    case 2: return static_cast<double>(rng() % 100000) / 1000.0;
    case 3: return rng() % 2 ? -0.0 : 0.0;
    default: return static_cast<double>(static_cast<int64_t>(rng() >> (rng() % 64)));
  }
}

Value RandomValue(std::mt19937_64& rng, int depth) {
  static const char* keys[] = {"b", "a", "10", "2", "01", "0", "4294967294", "4294967295", "-1", "__proto__", "", "é"};
  switch (rng() % (depth > 2 ? 4 : 6)) {
    case 0: return Value(RandomDouble(rng));
    case 1: return Value(RandomText(rng));
    case 2: return rng() % 3 == 0 ? Value() : Value(rng() % 2 == 0);
    case 3: return Value(static_cast<int64_t>(rng() % 2000000) - 1000000);
    case 4: {
      dataapi::List l;
      for (size_t i = rng() % 5; i > 0; --i) l.push_back(RandomValue(rng, depth + 1));
      return Value(std::move(l));
    }
    default: {
      Object o;
      for (size_t i = rng() % 6; i > 0; --i) {
        std::string k = rng() % 3 == 0 ? RandomText(rng) : keys[rng() % (sizeof keys / sizeof keys[0])];
        o.Define(k, RandomValue(rng, depth + 1));
      }
      return Value(std::move(o));
    }
  }
}

TEST(ScriptAgreement, StringifyLowerCaseAndTextOrderMatchNode) {
  if (!json::testing::HaveNode()) GTEST_SKIP() << "node is not installed at " << json::testing::kNode;
  std::mt19937_64 rng(4215);
  dataapi::List values, texts;
  for (int i = 0; i < 400; ++i) values.push_back(RandomValue(rng, 0));
  for (int i = 0; i < 400; ++i) texts.push_back(Value(RandomText(rng)));
  Value input(dataapi::List{Value(values), Value(texts)});

  auto go = json::Write(ToJSON(input), json::GoOptions());
  ASSERT_TRUE(go) << go.error().message();

  // Line 1: JSON.stringify of every value; line 2: the lower-cased texts;
  // line 3: "1"/"0" for texts[i] < texts[i+1].
  std::string out = json::testing::RunNodeOver(
      "const [vs, ts] = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));\n"
      "const lt = ts.slice(1).map((t, i) => ts[i] < t ? '1' : '0').join('');\n"
      "process.stdout.write(JSON.stringify(vs) + '\\n' + JSON.stringify(ts.map(t => t.toLowerCase())) + '\\n' + lt);\n",
      *go);
  ASSERT_FALSE(out.empty()) << "node gave no output";

  std::string want = ScriptJSON(Value(values)) + "\n";
  dataapi::List lowered;
  std::string lt;
  for (size_t i = 0; i < texts.size(); ++i) {
    lowered.push_back(Value(JsLower(texts[i].text())));
    if (i > 0) lt += JsLess(texts[i - 1].text(), texts[i].text()) ? '1' : '0';
  }
  want += ScriptJSON(Value(lowered)) + "\n" + lt;
  if (out != want) {
    size_t i = 0;
    while (i < out.size() && i < want.size() && out[i] == want[i]) i++;
    size_t from = i > 60 ? i - 60 : 0;
    FAIL() << "first difference at byte " << i << "\nnode: " << out.substr(from, 120) << "\nours: " << want.substr(from, 120);
  }
}

}  // namespace
}  // namespace fernwick::dataguard
