#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/coding/document.h"

namespace fernwick::app::coding {
namespace {

enum class Color { kRed, kDeepBlue };
constexpr std::array<RawCase<Color>, 2> kColors{{{Color::kRed, "red"}, {Color::kDeepBlue, "deepBlue"}}};
std::span<const RawCase<Color>> RawCases(Color) { return kColors; }

struct Inner {
  std::string name;
  std::optional<int64_t> size;
  bool operator==(const Inner&) const = default;
  static base::Result<Inner> FromJSON(const json::Value& v, const Path& at);
  json::Value ToJSON() const;
};
constexpr auto kInnerFields = std::tuple{Field{"name", &Inner::name}, Field{"size", &Inner::size}};
base::Result<Inner> Inner::FromJSON(const json::Value& v, const Path& at) {
  return DecodeRecord<Inner>(v, at, kInnerFields);
}
json::Value Inner::ToJSON() const { return EncodeRecord(*this, kInnerFields); }

struct Outer {
  std::string id;
  int64_t count = 0;
  bool on = false;
  std::vector<Inner> items;
  std::map<std::string, int64_t> byName;
  Color color = Color::kRed;
  std::optional<std::string> note;
  std::optional<std::vector<std::string>> tags;
  bool operator==(const Outer&) const = default;
  static base::Result<Outer> FromJSON(const json::Value& v, const Path& at);
  json::Value ToJSON() const;
};
constexpr auto kOuterFields =
    std::tuple{Field{"id", &Outer::id},         Field{"count", &Outer::count}, Field{"on", &Outer::on},
               Field{"items", &Outer::items},   Field{"byName", &Outer::byName}, Field{"color", &Outer::color},
               Field{"note", &Outer::note},     Field{"tags", &Outer::tags}};
base::Result<Outer> Outer::FromJSON(const json::Value& v, const Path& at) {
  return DecodeRecord<Outer>(v, at, kOuterFields);
}
json::Value Outer::ToJSON() const { return EncodeRecord(*this, kOuterFields); }

// A plain member that a missing key or null leaves empty.
struct WithDefault {
  std::string id;
  std::string launcher;
  std::vector<std::string> list;
  bool operator==(const WithDefault&) const = default;
  static base::Result<WithDefault> FromJSON(const json::Value& v, const Path& at);
  json::Value ToJSON() const;
};
constexpr auto kWithDefaultFields = std::tuple{Field{"id", &WithDefault::id},
                                               DefaultField{"launcher", &WithDefault::launcher},
                                               DefaultField{"list", &WithDefault::list}};
base::Result<WithDefault> WithDefault::FromJSON(const json::Value& v, const Path& at) {
  return DecodeRecord<WithDefault>(v, at, kWithDefaultFields);
}
json::Value WithDefault::ToJSON() const { return EncodeRecord(*this, kWithDefaultFields); }

TEST(Coding, ADefaultFieldReadsMissingOrNullAsEmptyAndIsAlwaysWritten) {
  struct Case {
    std::string_view text;
    std::optional<WithDefault> want;  // nothing: the document fails
  };
  const Case cases[] = {
      {R"({"id":"a"})", WithDefault{"a", "", {}}},
      {R"({"id":"a","launcher":null,"list":null})", WithDefault{"a", "", {}}},
      {R"({"id":"a","launcher":"/x","list":["p"]})", WithDefault{"a", "/x", {"p"}}},
      {R"({"id":"a","launcher":5})", std::nullopt},
      {R"({"id":"a","launcher":[]})", std::nullopt},
      {R"({"id":"a","list":[1]})", std::nullopt},
      {R"({"launcher":"/x"})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = DecodeDocument<WithDefault>(c.text);
    if (!c.want) {
      EXPECT_FALSE(r);
      continue;
    }
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, *c.want);
  }
  EXPECT_EQ(EncodeDocument(WithDefault{"a", "", {}}), R"({"id":"a","launcher":"","list":[]})");
}

constexpr std::string_view kGood =
    R"({"id":"a","count":-3,"on":true,"items":[{"name":"x"},{"name":"y","size":9}],)"
    R"("byName":{"b":2,"a":1},"color":"deepBlue"})";

TEST(Coding, RecordRoundTripLeavesAbsentOptionalsOut) {
  auto v = DecodeDocument<Outer>(kGood);
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_EQ(v->id, "a");
  EXPECT_EQ(v->count, -3);
  EXPECT_TRUE(v->on);
  ASSERT_EQ(v->items.size(), 2u);
  EXPECT_EQ(v->items[0].size, std::nullopt);
  EXPECT_EQ(v->items[1].size, 9);
  EXPECT_EQ((v->byName), (std::map<std::string, int64_t>{{"a", 1}, {"b", 2}}));
  EXPECT_EQ(v->color, Color::kDeepBlue);
  EXPECT_FALSE(v->note.has_value());
  EXPECT_FALSE(v->tags.has_value());
  std::string text = EncodeDocument(*v);
  EXPECT_EQ(text.find("note"), std::string::npos);
  EXPECT_EQ(text.find("tags"), std::string::npos);
  EXPECT_EQ(text.find("null"), std::string::npos);
  auto again = DecodeDocument<Outer>(text);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(*again, *v);

  Outer full = *v;
  full.note = "";
  full.tags = std::vector<std::string>{};
  auto back = DecodeDocument<Outer>(EncodeDocument(full));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, full);
  EXPECT_NE(*back, *v);  // present but empty is not absent
}

TEST(Coding, NullOptionalsReadAbsentAndUnknownKeysAreIgnored) {
  auto v = DecodeDocument<Outer>(
      R"({"id":"a","count":0,"on":false,"items":[{"name":"x","size":null,"extra":{"deep":[1]}}],)"
      R"("byName":{},"color":"red","note":null,"tags":null,"Id":"other","more":[null]})");
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_EQ(v->id, "a");
  EXPECT_FALSE(v->note.has_value());
  EXPECT_FALSE(v->tags.has_value());
  EXPECT_FALSE(v->items[0].size.has_value());
}

struct FailCase {
  std::string_view name;
  std::string text;
  Failure kind;
  std::string path;
};

// s (by default kGood) with one member's value replaced, or the member added.
std::string With(std::string_view key, std::string_view value, std::string s = std::string(kGood)) {
  std::string needle = fmt::format("\"{}\":", key);
  size_t at = s.find(needle);
  if (at == std::string::npos) return s.substr(0, s.size() - 1) + "," + needle + std::string(value) + "}";
  size_t start = at + needle.size();
  size_t depth = 0, end = start;
  for (; end < s.size(); ++end) {
    char c = s[end];
    if (c == '[' || c == '{') ++depth;
    if (c == ']' || c == '}') {
      if (depth == 0) break;
      --depth;
    }
    if (c == ',' && depth == 0) break;
  }
  return s.substr(0, start) + std::string(value) + s.substr(end);
}

std::string Without(std::string_view key) {
  std::string s = With(key, "0");
  std::string member = fmt::format("\"{}\":0", key);
  size_t at = s.find(member);
  if (s[at - 1] == ',') return s.substr(0, at - 1) + s.substr(at + member.size());
  return s.substr(0, at) + s.substr(at + member.size() + 1);
}

TEST(Coding, FailuresNameTheirKindAndPath) {
  const FailCase cases[] = {
      {"missing required", Without("count"), Failure::kKeyNotFound, "count"},
      {"null required", With("id", "null"), Failure::kValueNotFound, "id"},
      {"number as text", With("count", "\"7\""), Failure::kTypeMismatch, "count"},
      {"boolean as number", With("count", "true"), Failure::kTypeMismatch, "count"},
      {"fraction", With("count", "1.5"), Failure::kDataCorrupted, "count"},
      {"exponent", With("count", "1e3"), Failure::kDataCorrupted, "count"},
      {"two to the 63", With("count", "9223372036854775808"), Failure::kDataCorrupted, "count"},
      {"one as boolean", With("on", "1"), Failure::kTypeMismatch, "on"},
      {"quoted boolean", With("on", "\"true\""), Failure::kTypeMismatch, "on"},
      {"list element", With("items", R"([{"name":"x"},{"name":"y"},{"name":3}])"), Failure::kTypeMismatch,
       "items[2].name"},
      {"list element missing key", With("items", R"([{},{"name":"y"}])"), Failure::kKeyNotFound, "items[0].name"},
      {"null element", With("items", "[null]"), Failure::kValueNotFound, "items[0]"},
      {"list as object", With("items", "{}"), Failure::kTypeMismatch, "items"},
      {"null list", With("items", "null"), Failure::kValueNotFound, "items"},
      {"map member", With("byName", R"({"a":1,"b":"2"})"), Failure::kTypeMismatch, "byName.b"},
      {"unknown case", With("color", "\"Red\""), Failure::kDataCorrupted, "color"},
      {"case with a space", With("color", "\" red\""), Failure::kDataCorrupted, "color"},
      {"present optional of another type", With("note", "5"), Failure::kTypeMismatch, "note"},
      {"optional nested record fails", With("items", R"([{"name":"x","size":"big"}])"), Failure::kTypeMismatch,
       "items[0].size"},
      {"optional list element", With("tags", R"(["a",false])"), Failure::kTypeMismatch, "tags[1]"},
      {"top not an object", "[]", Failure::kTypeMismatch, ""},
      {"top null", "null", Failure::kValueNotFound, ""},
      {"malformed", "{\"id\":", Failure::kDataCorrupted, ""},
      {"not UTF-8", "{\"id\":\"\xff\"}", Failure::kDataCorrupted, ""},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = DecodeDocument<Outer>(c.text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_EQ(FailureOf(v.error()), c.kind) << v.error().message();
    std::string where = c.path.empty() ? "the top level" : c.path;
    EXPECT_NE(v.error().message().find(fmt::format(" at {}: ", where)), std::string::npos)
        << v.error().message();
    EXPECT_TRUE(v.error().message().starts_with("coding: ")) << v.error().message();
  }
}

TEST(Coding, FirstFailureInDeclaredOrderIsReported) {
  std::string text = With("color", "\"green\"", With("id", "1"));
  auto v = DecodeDocument<Outer>(text);
  ASSERT_FALSE(v);
  EXPECT_EQ(FailureOf(v.error()), Failure::kTypeMismatch);
  EXPECT_NE(v.error().message().find(" at id: "), std::string::npos);
}

TEST(Coding, WholeNumbersKeepEverySignedSixtyFourBitValue) {
  for (std::string_view n : {"9007199254740993", "-9223372036854775808", "9223372036854775807", "0", "-0"}) {
    SCOPED_TRACE(n);
    auto v = DecodeDocument<Outer>(With("count", n));
    ASSERT_TRUE(v) << v.error().message();
    std::string text = EncodeDocument(*v);
    std::string expect = n == "-0" ? "\"count\":0," : fmt::format("\"count\":{},", n);
    EXPECT_NE(text.find(expect), std::string::npos) << text;
  }
}

TEST(Coding, RawEnumerations) {
  EXPECT_EQ(RawValue(Color::kDeepBlue), "deepBlue");
  EXPECT_EQ(FromRaw<Color>("deepBlue"), Color::kDeepBlue);
  EXPECT_EQ(FromRaw<Color>("DeepBlue"), std::nullopt);
  EXPECT_EQ(FromRaw<Color>(""), std::nullopt);
  EXPECT_EQ(AllCases<Color>(), (std::vector<Color>{Color::kRed, Color::kDeepBlue}));
}

TEST(Coding, OneCaseKey) {
  static constexpr std::array<std::string_view, 3> kCases{"local", "account", "team"};
  struct Case {
    std::string_view text;
    std::optional<size_t> which;
  };
  const Case cases[] = {
      {R"({"team":{}})", 2},
      {R"({"team":{},"other":1})", 2},
      {R"({"local":{},"team":{}})", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"Local":{}})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = ParseDocument(c.text);
    ASSERT_TRUE(v);
    auto r = OneCaseKey(v->object(), kCases, Path());
    if (c.which) {
      ASSERT_TRUE(r);
      EXPECT_EQ(*r, *c.which);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(FailureOf(r.error()), Failure::kTypeMismatch);
      EXPECT_TRUE(r.error().message().ends_with(": Invalid number of keys found, expected one."));
    }
  }
}

TEST(Coding, PathText) {
  Path top;
  Path a(top, "requests");
  Path b(a, size_t{3});
  Path c(b, "codeChange");
  Path d(c, "held");
  EXPECT_EQ(top.Text(), "the top level");
  EXPECT_EQ(d.Text(), "requests[3].codeChange.held");
  Path e(top, size_t{0});
  EXPECT_EQ(Path(e, "x").Text(), "[0].x");
}

}  // namespace
}  // namespace fernwick::app::coding
