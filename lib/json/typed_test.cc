// Typed records through Fields (decoding) and Record (encoding).
#include <gtest/gtest.h>

#include "lib/json/decode.h"
#include "lib/json/encode.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace demo {

struct Limits {
  uint8_t retries = 3;
  int64_t big = 0;
  std::optional<double> ratio;
};

struct Settings {
  std::string name;
  int port = 80;
  bool debug = false;
  std::vector<std::string> tags;
  std::map<std::string, int> weights;
  Limits limits;
  std::vector<Limits> more;
  std::optional<std::string> note;
  json::Value extra;
};

base::Status FromJson(const json::Value& v, Limits* l, const json::DecodeOptions& o) {
  json::Fields f(v, "Limits", o);
  f("retries", &l->retries)("big", &l->big)("ratio", &l->ratio);
  return f.Finish();
}

base::Status FromJson(const json::Value& v, Settings* s, const json::DecodeOptions& o) {
  json::Fields f(v, "Settings", o);
  f("name", &s->name)("port", &s->port)("debug", &s->debug)("tags", &s->tags);
  f("weights", &s->weights)("limits", &s->limits)("more", &s->more)("note", &s->note);
  f("extra", &s->extra);
  return f.Finish();
}

json::Value ToJson(const Limits& l) {
  json::Record r;
  r("retries", l.retries)("big", l.big, json::kOmitEmpty)("ratio", l.ratio, json::kOmitEmpty);
  return r.Take();
}

json::Value ToJson(const Settings& s) {
  json::Record r;
  r("name", s.name)("port", s.port)("debug", s.debug, json::kOmitEmpty);
  r("tags", s.tags, json::kOmitEmpty)("weights", s.weights)("limits", s.limits, json::kOmitEmpty);
  r("note", s.note, json::kOmitEmpty)("extra", s.extra, json::kOmitEmpty);
  return r.Take();
}

}  // namespace demo

namespace json {
namespace {

base::Result<demo::Settings> Parse(std::string_view text, DecodeOptions o = {}) {
  Value v = TRY(Read(text));
  demo::Settings s;
  TRY(Decode(v, &s, o));
  return s;
}

TEST(Typed, DecodesARecord) {
  auto s = Parse(R"({"NAME":"web","port":8080,"Debug":true,"tags":["a","b"],
      "weights":{"x":1,"y":2},"limits":{"retries":5,"big":9007199254740993,"ratio":0.5},
      "more":[{"retries":1},{}],"note":"hi","extra":{"k":[1]},"name":"api"})");
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(s->name, "api");  // last of the matching keys wins
  EXPECT_EQ(s->port, 8080);
  EXPECT_TRUE(s->debug);
  EXPECT_EQ(s->tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(s->weights.at("y"), 2);
  EXPECT_EQ(s->limits.retries, 5);
  EXPECT_EQ(s->limits.big, 9007199254740993LL);
  EXPECT_EQ(s->limits.ratio, 0.5);
  ASSERT_EQ(s->more.size(), 2u);
  EXPECT_EQ(s->more[0].retries, 1);
  EXPECT_EQ(s->more[1].retries, 3);
  EXPECT_EQ(s->note, "hi");
  EXPECT_EQ(*Write(s->extra), R"({"k":[1]})");
}

TEST(Typed, NullAndAbsentKeepDefaults) {
  auto s = Parse(R"({"port":null,"limits":null,"note":null,"tags":null})");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->port, 80);
  EXPECT_EQ(s->limits.retries, 3);
  EXPECT_FALSE(s->note);
  EXPECT_TRUE(Parse("null"));
}

TEST(Typed, Errors) {
  DecodeOptions strict;
  strict.refuse_unknown = true;
  DecodeOptions exact;
  exact.fold_case = false;
  exact.refuse_unknown = true;
  struct {
    const char* in;
    DecodeOptions o;
    const char* message;
  } cases[] = {
      {R"({"port":"80"})", {}, "json: cannot unmarshal string into Settings.port of type int"},
      {R"({"port":1.5})", {}, "json: cannot unmarshal number 1.5 into Settings.port of type int"},
      {R"({"port":1e3})", {}, "json: cannot unmarshal number 1e3 into Settings.port of type int"},
      {R"({"port":3000000000})", {},
       "json: cannot unmarshal number 3000000000 into Settings.port of type int"},
      {R"({"limits":{"retries":300}})", {},
       "json: cannot unmarshal number 300 into Settings.limits.retries of type uint8"},
      {R"({"limits":{"retries":-1}})", {},
       "json: cannot unmarshal number -1 into Settings.limits.retries of type uint8"},
      {R"({"more":[{},{"ratio":"x"}]})", {},
       "json: cannot unmarshal string into Settings.more[1].ratio of type float64"},
      {R"({"tags":["a",2]})", {}, "json: cannot unmarshal number 2 into Settings.tags[1] of type string"},
      {R"({"tags":"a"})", {}, "json: cannot unmarshal string into Settings.tags of type array"},
      {R"({"weights":{"a":true}})", {},
       "json: cannot unmarshal bool into Settings.weights.a of type int"},
      {R"({"limits":{"big":1e400}})", {},
       "json: cannot unmarshal number 1e400 into Settings.limits.big of type int64"},
      {R"([1])", {}, "json: cannot unmarshal array into Go value of type Settings"},
      {R"({"name":"x","bogus":1})", strict, "json: unknown field \"bogus\""},
      {R"({"limits":{"retries":1,"x":2}})", strict, "json: unknown field \"x\""},
      {R"({"Name":"x"})", exact, "json: unknown field \"Name\""},
  };
  for (const auto& c : cases) {
    auto s = Parse(c.in, c.o);
    ASSERT_FALSE(s) << c.in;
    EXPECT_EQ(s.error().message(), c.message) << c.in;
  }
  EXPECT_TRUE(Parse(R"({"NaMe":"x"})", strict));
}

TEST(Typed, EncodesInDeclarationOrderWithOmitEmpty) {
  demo::Settings s;
  s.name = "web";
  s.weights = {{"b", 2}, {"a", 1}};
  s.limits.big = 9007199254740993LL;
  EXPECT_EQ(*Write(Encode(s)),
            R"({"name":"web","port":80,"weights":{"a":1,"b":2},"limits":{"retries":3,"big":9007199254740993}})");
  s.debug = true;
  s.tags = {"<t>"};
  s.note = "";
  s.extra = Value::MakeObject().Set("z", 1).Set("a", 2);
  s.weights.clear();
  EXPECT_EQ(*Write(Encode(s), GoIndentOptions()),
            "{\n"
            "  \"name\": \"web\",\n"
            "  \"port\": 80,\n"
            "  \"debug\": true,\n"
            "  \"tags\": [\n"
            "    \"\\u003ct\\u003e\"\n"
            "  ],\n"
            "  \"weights\": {},\n"
            "  \"limits\": {\n"
            "    \"retries\": 3,\n"
            "    \"big\": 9007199254740993\n"
            "  },\n"
            "  \"note\": \"\",\n"
            "  \"extra\": {\n"
            "    \"z\": 1,\n"
            "    \"a\": 2\n"
            "  }\n"
            "}");

  // Encoding then decoding gives the record back.
  demo::Settings back;
  ASSERT_TRUE(Decode(Encode(s), &back));
  EXPECT_EQ(back.tags, s.tags);
  EXPECT_EQ(back.limits.big, s.limits.big);
  EXPECT_EQ(back.note, s.note);
  EXPECT_EQ(back.extra, s.extra);

  std::unordered_map<std::string, int> um{{"b", 1}, {"a", 2}, {"c", 3}};
  EXPECT_EQ(*Write(Encode(um)), R"({"a":2,"b":1,"c":3})");
  std::unordered_map<std::string, int> um2{{"keep", 9}, {"a", 0}};
  ASSERT_TRUE(Decode(Encode(um), &um2));
  EXPECT_EQ(um2.size(), 4u);
  EXPECT_EQ(um2["a"], 2);
  EXPECT_EQ(um2["keep"], 9);
  EXPECT_TRUE(IsEmpty(Value::MakeArray()));
  EXPECT_FALSE(IsEmpty(Value(0.5)));
}

}  // namespace
}  // namespace json
