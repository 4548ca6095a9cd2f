#include "app/coding/date.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <tuple>

#include "app/coding/document.h"

namespace fernwick::app::coding {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// 2025-03-01T09:30:05Z.
base::SysTime March1() { return base::FromUnixSeconds(1740821405); }

struct Stamped {
  std::string id;
  base::SysTime at;
  std::optional<base::SysTime> seen;
  std::optional<base::SysTime> left;
  bool operator==(const Stamped&) const = default;
  static base::Result<Stamped> FromJSON(const json::Value& v, const Path& at);
  json::Value ToJSON() const;
};
constexpr auto kStampedFields = std::tuple{Field{"id", &Stamped::id}, Field{"at", &Stamped::at},
                                           NullField{"seen", &Stamped::seen}, Field{"left", &Stamped::left}};
base::Result<Stamped> Stamped::FromJSON(const json::Value& v, const Path& at) {
  return DecodeRecord<Stamped>(v, at, kStampedFields);
}
json::Value Stamped::ToJSON() const { return EncodeRecord(*this, kStampedFields); }

TEST(Date, TheTwoFormsAreTriedInTurn) {
  // The form without a fraction is read only by the second attempt.
  EXPECT_EQ(ParseDateWithFraction("2025-03-01T09:30:05Z"), std::nullopt);
  EXPECT_EQ(ParseDateWithoutFraction("2025-03-01T09:30:05Z"), March1());
  EXPECT_EQ(ParseDateWithFraction("2025-03-01T09:30:05.25Z"), March1() + milliseconds(250));
  EXPECT_EQ(ParseDateWithoutFraction("2025-03-01T09:30:05.25Z"), std::nullopt);
}

TEST(Date, ReadsWhatTheCoreWrites) {
  struct Case {
    std::string_view text;
    base::SysTime want;
  };
  const Case cases[] = {
      {"2025-03-01T09:30:05Z", March1()},
      {"2025-03-01T09:30:05.25Z", March1() + milliseconds(250)},
      {"2025-03-01T09:30:05.250Z", March1() + milliseconds(250)},
      {"2025-03-01T11:30:05+02:00", March1()},
      {"2025-03-01T11:30:05.250+02:00", March1() + milliseconds(250)},
      {"2025-03-01T04:00:05-05:30", March1()},
      {"2025-03-01T09:30:05.123456789Z", March1() + nanoseconds(123456789)},
      {"2025-03-01T09:30:05.1Z", March1() + milliseconds(100)},
      {"2025-03-01T09:30:05.000000001Z", March1() + nanoseconds(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = DecodeDate(json::Value(std::string(c.text)), Path());
    ASSERT_TRUE(t) << t.error().message();
    EXPECT_EQ(*t, c.want);
  }
}

TEST(Date, TextsThatAreNoDateFail) {
  for (std::string_view text : {"2025-03-01", "yesterday", "", "2025-03-01T09:30:05", "2025-03-01 09:30:05Z",
                                "2025-03-01T09:30:05.Z", "2025-03-01T09:30:05.1234567891Z",
                                "2025-03-01T09:30:05,25Z", "2025-03-01T09:30:05+0200", " 2025-03-01T09:30:05Z",
                                "2025-03-01T09:30:05Z ", "2025-02-30T09:30:05Z", "2025-03-01T24:00:00Z"}) {
    SCOPED_TRACE(text);
    auto t = DecodeDate(json::Value(std::string(text)), Path());
    ASSERT_FALSE(t);
    EXPECT_EQ(FailureOf(t.error()), Failure::kDataCorrupted);
    EXPECT_TRUE(t.error().message().ends_with(": not an RFC 3339 date")) << t.error().message();
  }
}

TEST(Date, FieldsFollowTheCommonRules) {
  struct Case {
    std::string_view name, text;
    Failure kind;
    std::string_view path;
  };
  const Case cases[] = {
      {"number", R"({"id":"a","at":1740821405})", Failure::kTypeMismatch, "at"},
      {"boolean", R"({"id":"a","at":true})", Failure::kTypeMismatch, "at"},
      {"null required", R"({"id":"a","at":null})", Failure::kValueNotFound, "at"},
      {"missing required", R"({"id":"a"})", Failure::kKeyNotFound, "at"},
      {"bad optional", R"({"id":"a","at":"2025-03-01T09:30:05Z","seen":"2025-03-01"})", Failure::kDataCorrupted,
       "seen"},
      {"number in optional", R"({"id":"a","at":"2025-03-01T09:30:05Z","left":5})", Failure::kTypeMismatch, "left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = DecodeDocument<Stamped>(c.text);
    ASSERT_FALSE(v);
    EXPECT_EQ(FailureOf(v.error()), c.kind) << v.error().message();
    EXPECT_NE(v.error().message().find(fmt::format(" at {}: ", c.path)), std::string::npos) << v.error().message();
    EXPECT_EQ(v.error().message().find("not an RFC 3339 date") != std::string::npos,
              c.kind == Failure::kDataCorrupted)
        << v.error().message();
  }
  auto v = DecodeDocument<Stamped>(R"({"id":"a","at":"2025-03-01T09:30:05Z","seen":null})");
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_EQ(v->seen, std::nullopt);
  EXPECT_EQ(v->left, std::nullopt);
}

TEST(Date, WrittenInUTCKeepingEveryFractionDigit) {
  struct Case {
    base::SysTime t;
    std::string_view want;
  };
  const Case cases[] = {
      {March1(), "2025-03-01T09:30:05.000Z"},
      {March1() + milliseconds(250), "2025-03-01T09:30:05.250Z"},
      {March1() + nanoseconds(123456789), "2025-03-01T09:30:05.123456789Z"},
      {March1() + nanoseconds(123456000), "2025-03-01T09:30:05.123456Z"},
      {March1() + nanoseconds(1), "2025-03-01T09:30:05.000000001Z"},
      {base::FromUnixSeconds(0), "1970-01-01T00:00:00.000Z"},
      {base::FromUnixMillis(-1), "1969-12-31T23:59:59.999Z"},
      {base::FromUnixSeconds(0) - nanoseconds(1), "1969-12-31T23:59:59.999999999Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WriteDate(c.t), c.want);
    // What is written reads back as the same instant.
    auto back = DecodeDate(json::Value(WriteDate(c.t)), Path());
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, c.t) << c.want;
  }
  // A document as the core writes it reads, writes and reads back the same.
  auto core = DecodeDocument<Stamped>(R"({"id":"a","at":"2025-03-01T09:30:05.123456789Z","seen":null})");
  ASSERT_TRUE(core) << core.error().message();
  auto again = DecodeDocument<Stamped>(EncodeDocument(*core));
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->at, core->at);
  EXPECT_EQ(EncodeDocument(*core), R"({"id":"a","at":"2025-03-01T09:30:05.123456789Z","seen":null})");

  auto v = DecodeDocument<Stamped>(R"({"id":"a","at":"2025-03-01T11:30:05.25+02:00"})");
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_EQ(EncodeDocument(*v), R"({"id":"a","at":"2025-03-01T09:30:05.250Z","seen":null})");
  v->seen = March1();
  v->left = March1();
  EXPECT_EQ(EncodeDocument(*v),
            R"({"id":"a","at":"2025-03-01T09:30:05.250Z","seen":"2025-03-01T09:30:05.000Z",)"
            R"("left":"2025-03-01T09:30:05.000Z"})");
  auto back = DecodeDocument<Stamped>(EncodeDocument(*v));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, *v);
}

TEST(Date, InstantsCompareWhateverTheirOffset) {
  auto a = DecodeDocument<Stamped>(R"({"id":"a","at":"2025-03-01T11:30:05+02:00"})");
  auto b = DecodeDocument<Stamped>(R"({"id":"a","at":"2025-03-01T09:30:05Z"})");
  auto c = DecodeDocument<Stamped>(R"({"id":"a","at":"2025-03-01T09:30:05.001Z"})");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(*a, *b);
  EXPECT_NE(*b, *c);
}

}  // namespace
}  // namespace fernwick::app::coding
