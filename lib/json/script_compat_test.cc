// The script-style writer against a real script engine: Node reads what the
// Go-style writer wrote, re-stringifies it with JSON.stringify, and the bytes
// must equal what the script-style writer gives for the same values.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "lib/json/node_check.h"

#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace json {
namespace {



double RandomDouble(std::mt19937_64& rng) {
  std::uniform_int_distribution<int> pick(0, 7);
  switch (pick(rng)) {
    case 0: {  // any bit pattern that is finite
      for (;;) {
        uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (std::isfinite(d)) return d;
      }
    }
    case 1: return static_cast<double>(static_cast<int64_t>(rng() >> (rng() % 64)));
    case 2: return std::ldexp(static_cast<double>(rng() >> 11), -static_cast<int>(rng() % 80));
    case 3: {  // powers of ten and their neighbours around the form thresholds
      int e = static_cast<int>(rng() % 50) - 25;
      double d = std::pow(10.0, e);
      int step = static_cast<int>(rng() % 3) - 1;
      if (step < 0) d = std::nextafter(d, 0.0);
      if (step > 0) d = std::nextafter(d, 1e300);
      return d;
    }
    case 4: return static_cast<double>(rng() % 1000) / 10.0;
    case 5: return (rng() % 2 ? -1.0 : 1.0) * static_cast<double>(rng() % 100000) * 1e-9;
    case 6: return rng() % 2 ? -0.0 : 0.0;
    default: {
      std::uniform_real_distribution<double> u(-1e6, 1e6);
      return u(rng);
    }
  }
}

std::string RandomString(std::mt19937_64& rng) {
  static const char* pieces[] = {"a", "Z", " ", "\"", "\\", "/", "<", ">", "&", "\x7f",
                                 "\u00e9", "\u2028", "\u2029", "\uFFFD", "\U0001F600", "\uFEFF",
                                 "\xff", "\xc3", "\xed\xa0\x80", "\xe2\x82", "\xf4\x90\x80\x80"};
  std::string s;
  size_t n = rng() % 12;
  for (size_t i = 0; i < n; i++) {
    if (rng() % 4 == 0) {
      s.push_back(static_cast<char>(rng() % 0x20));  // a control character
    } else {
      s += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
    }
  }
  return s;
}

Value RandomValue(std::mt19937_64& rng, int depth) {
  static const char* keys[] = {"b", "a", "10", "2", "01", "0", "4294967294", "4294967295", "-1",
                               "1.5", "__proto__", "", "\u00e9", "z"};
  int kind = static_cast<int>(rng() % (depth > 2 ? 4 : 6));
  switch (kind) {
    case 0: return Value(RandomDouble(rng));
    case 1: return Value(RandomString(rng));
    case 2: {
      int lit = static_cast<int>(rng() % 3);
      return lit == 0 ? Value() : Value(lit == 1);
    }
    case 3: return Value(static_cast<int64_t>(rng() % 2000000) - 1000000);
    case 4: {
      Value a = Value::MakeArray();
      size_t n = rng() % 5;
      for (size_t i = 0; i < n; i++) a.Append(RandomValue(rng, depth + 1));
      return a;
    }
    default: {
      Value o = Value::MakeObject();
      size_t n = rng() % 6;
      for (size_t i = 0; i < n; i++) {
        std::string k = rng() % 3 == 0 ? RandomString(rng) : keys[rng() % (sizeof keys / sizeof keys[0])];
        o.Set(std::move(k), RandomValue(rng, depth + 1));
      }
      return o;
    }
  }
}

TEST(ScriptCompat, MatchesJsonStringifyByteForByte) {
  if (!json::testing::HaveNode()) GTEST_SKIP() << "node is not installed at " << json::testing::kNode;
  std::mt19937_64 rng(20261216);
  Value doubles = Value::MakeArray();
  for (int i = 0; i < 4000; i++) doubles.Append(RandomDouble(rng));
  Value strings = Value::MakeArray();
  for (int i = 0; i < 2000; i++) strings.Append(RandomString(rng));
  Value nested = Value::MakeArray();
  for (int i = 0; i < 300; i++) nested.Append(RandomValue(rng, 0));
  Value all = Value::MakeArray().Append(doubles).Append(strings).Append(nested);

  auto go = Write(all, GoOptions());
  ASSERT_TRUE(go) << go.error().message();

  // One line per form: compact, then indented by 2 and by 4.
  std::string out = json::testing::RunNodeOver(
      "const v = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));\n"
      "process.stdout.write(JSON.stringify(v) + '\\n' + JSON.stringify(v, null, 2) + '\\n' +"
      " JSON.stringify(v, null, 4));\n",
      *go);
  ASSERT_FALSE(out.empty()) << "node gave no output";

  WriteOptions two = ScriptOptions();
  two.indent = "  ";
  WriteOptions four = ScriptOptions();
  four.indent = "    ";
  std::string want = WriteScript(all) + "\n" + WriteScript(all, two) + "\n" + WriteScript(all, four);
  if (out != want) {
    size_t i = 0;
    while (i < out.size() && i < want.size() && out[i] == want[i]) i++;
    size_t from = i > 60 ? i - 60 : 0;
    FAIL() << "first difference at byte " << i << "\nnode: " << out.substr(from, 120)
           << "\nours: " << want.substr(from, 120);
  }

  // What Node wrote reads back to the same values.
  auto back = Read(out.substr(0, out.find('\n')));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(WriteScript(*back), WriteScript(all));
}

}  // namespace
}  // namespace json
