#include "lib/json/scan.h"

#include <gtest/gtest.h>

#include "lib/json/reader.h"

namespace json {
namespace {

// The scan of text must agree with Read: the same error text, or the same
// kind and, for an object, the same members once repeated keys are folded
// as Read folds them (first place, last value).
void ExpectAgreesWithRead(std::string_view text, const ReadOptions& opts = {}) {
  SCOPED_TRACE(testing::Message() << "text: " << text);
  Object scanned;
  auto kind = ScanTopLevel(
      text,
      [&](const ScannedMember& m) {
        std::string key = m.key_plain ? std::string(m.key) : *DecodeStringToken("\"" + std::string(m.key) + "\"", opts);
        if (m.key_plain) {
          EXPECT_EQ(key, *DecodeStringToken("\"" + std::string(m.key) + "\"", opts));
        }
        auto v = Read(m.value, opts);
        ASSERT_TRUE(v) << m.value;
        EXPECT_EQ(v->kind(), m.kind);
        if (m.kind == Kind::kString && m.value_plain) {
          EXPECT_EQ(v->string(), m.value.substr(1, m.value.size() - 2));
        }
        scanned.Set(key, std::move(*v));
      },
      opts);
  auto read = Read(text, opts);
  ASSERT_EQ(kind.has_value(), read.has_value()) << (kind ? read.error().message() : kind.error().message());
  if (!read) {
    EXPECT_EQ(kind.error().message(), read.error().message());
    EXPECT_EQ(kind.error().Is(base::kTooLarge), read.error().Is(base::kTooLarge));
    return;
  }
  EXPECT_EQ(*kind, read->kind());
  if (read->IsObject()) {
    EXPECT_EQ(Value(std::move(scanned)), *read);
  }
}

TEST(Scan, AgreesWithTheReader) {
  for (std::string_view text : {
           R"({"v":1,"type":"wire/status","id":"e1","file":"/a b.html","text":"line"})",
           R"( { "payload" : {"deep":[1,2,{"x":null}]}, "n": -0.5e+3 , "t":true,"f":false } )",
           R"({"type":"a","type":"b","Type":"c"})",
           R"({"t\u0079pe":"x","id":"\ud83d\ude00","s":"\ud800 lone","q":"\"\\\/\b\f\n\r\t"})",
           "{\"k\":\"caf\xc3\xa9\",\"bad\":\"\xff\xfe\"}",
           "{}", "[]", "null", "12", "\"s\"", "[1,[2,[3]]]",
           // Faults, each at its own place.
           "", "   ", "{", "{\"a\"", "{\"a\":", "{\"a\":1", "{\"a\":1,}", "{a:1}", "{\"a\" 1}", "{\"a\":1 \"b\":2}",
           "[1,]", "[1 2]", "01", "-", "1.", "1e", "tru", "nul", "\"abc", "\"a\tb\"", "\"\\x\"", "\"\\u12g4\"",
           "\"\\ud800\\u12\"", "{\"a\":1} x", "{\"a\":1}}", "\"\\", "\"\\u00",
       }) {
    ExpectAgreesWithRead(text);
  }
}

TEST(Scan, KeepsTheReadersLimitsAndUtf8Choices) {
  std::string deep = std::string(5, '[') + std::string(5, ']');
  ExpectAgreesWithRead(deep, ReadOptions{.max_depth = 4});
  ExpectAgreesWithRead(deep, ReadOptions{.max_depth = 5});
  ExpectAgreesWithRead("{\"a\":{\"b\":{}}}", ReadOptions{.max_depth = 2});
  ExpectAgreesWithRead(R"({"a":1})", ReadOptions{.max_bytes = 6});
  ExpectAgreesWithRead("{\"a\":\"\xff\"}", ReadOptions{.invalid_utf8 = InvalidUtf8::kRefuse});
  ExpectAgreesWithRead("{\"a\":\"\xff\"}", ReadOptions{.invalid_utf8 = InvalidUtf8::kKeep});
  int members = 0;
  bool plain = false;
  auto kind = ScanTopLevel("{\"a\":\"\xff\"}", [&](const ScannedMember& m) {
    ++members;
    plain = m.value_plain;
  }, ReadOptions{.invalid_utf8 = InvalidUtf8::kKeep});
  ASSERT_TRUE(kind);
  EXPECT_EQ(members, 1);
  EXPECT_TRUE(plain);  // kept bytes are the string as they stand
}

}  // namespace
}  // namespace json
