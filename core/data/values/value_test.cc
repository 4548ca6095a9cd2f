#include "core/data/values/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "core/data/values/errors.h"
#include "core/data/values/strict_json.h"
#include "lib/base/strings.h"

namespace fernwick::dataapi {
namespace {

std::string M(const Value& v) {
  auto out = Marshal(v);
  EXPECT_TRUE(out.has_value()) << out.error().message();
  return out.value_or("");
}

TEST(ObjectTest, KeysComeInScriptOrder) {
  Object o;
  for (const char* k : {"b", "10", "a", "2", "01"}) o.Set(k, Value(k));
  EXPECT_EQ(o.Keys(), (std::vector<std::string>{"2", "10", "b", "a", "01"}));
  EXPECT_EQ(M(Value(o)), R"({"2":"2","10":"10","b":"b","a":"a","01":"01"})");

  Object big;
  big.Set("4294967295", Value(1));
  big.Set("x", Value(2));
  big.Set("4294967294", Value(3));
  EXPECT_EQ(big.Keys(), (std::vector<std::string>{"4294967294", "4294967295", "x"}));
}

TEST(ObjectTest, SetDefineAndReplace) {
  Object o;
  o.Set("a", Value(1));
  o.Set("b", Value(2));
  o.Set("a", Value("again"));
  o.Set("__proto__", Value(3));
  EXPECT_EQ(o.Len(), 2u);
  EXPECT_EQ(o.Get("__proto__"), nullptr);
  EXPECT_EQ(M(Value(o)), R"({"a":"again","b":2})");
  o.Define("__proto__", Value(3));
  EXPECT_EQ(M(Value(o)), R"({"a":"again","b":2,"__proto__":3})");
  EXPECT_TRUE(o.Remove("a"));
  EXPECT_FALSE(o.Remove("a"));
  EXPECT_EQ(M(Value(o)), R"({"b":2,"__proto__":3})");
}

TEST(ObjectTest, LargeObjectsKeepLookupsRight) {
  Object o;
  for (int i = 0; i < 200; i++) o.Set("k" + std::to_string(i), Value(i));
  o.Set("k7", Value("x"));
  EXPECT_EQ(o.Len(), 200u);
  ASSERT_NE(o.Get("k199"), nullptr);
  EXPECT_EQ(*o.Get("k7"), Value("x"));
  EXPECT_TRUE(o.Remove("k0"));
  EXPECT_EQ(o.Get("k0"), nullptr);
  ASSERT_NE(o.Get("k150"), nullptr);
  EXPECT_EQ(o.Members()[149].key, "k150");
  Object copy = o;
  ASSERT_NE(copy.Get("k150"), nullptr);
  EXPECT_EQ(copy, o);
}

// Copies share their lists and objects until one of them changes.
TEST(ValueTest, CopiesShareUntilOneChanges) {
  Object item;
  item.Set("t", Value("a"));
  Object root;
  root.Set("items", Value(List{Value(item), Value(item)}));
  for (int k = 0; k < 40; ++k) root.Set("k" + std::to_string(k), Value(k));  // a looked-up object
  const Value original(root);
  Value copy = original;
  EXPECT_TRUE(copy.SharesWith(original));

  copy.object().Get("items")->list()[1].object().Set("t", Value("b"));
  copy.object().Set("k39", Value("changed"));
  EXPECT_FALSE(copy.SharesWith(original));
  EXPECT_EQ(M(*original.object().Get("items")), R"([{"t":"a"},{"t":"a"}])");
  EXPECT_EQ(M(*copy.object().Get("items")), R"([{"t":"a"},{"t":"b"}])");
  EXPECT_EQ(M(*original.object().Get("k39")), "39");
  EXPECT_EQ(M(*copy.object().Get("k39")), R"("changed")");
  // The unchanged item is still the original's own.
  EXPECT_TRUE(copy.object().Get("items")->list()[0].SharesWith(original.object().Get("items")->list()[0]));
  EXPECT_NE(copy, original);

  // A value moved from reads as an empty list or object, as before.
  Value list(List{Value(1)});
  Value taken = std::move(list);
  EXPECT_TRUE(list.IsList());
  EXPECT_TRUE(std::as_const(list).list().empty());
  list.list().push_back(Value(2));
  EXPECT_EQ(M(list), "[2]");
  EXPECT_EQ(M(taken), "[1]");
}

TEST(IsArrayIndexTest, Table) {
  struct Case {
    const char* key;
    bool index;
  } cases[] = {{"0", true},  {"7", true},    {"4294967294", true}, {"4294967295", false}, {"01", false},
               {"-1", false}, {"1.0", false}, {"", false},          {"12345678901", false}, {"1a", false}};
  for (const Case& c : cases) EXPECT_EQ(IsArrayIndex(c.key), c.index) << c.key;
}

TEST(MarshalTest, Numbers) {
  struct Case {
    double d;
    const char* want;
  } cases[] = {{1e21, "1e+21"}, {1e20, "100000000000000000000"}, {0.0000001, "1e-7"}, {0.000001, "0.000001"},
               {2.0, "2"},      {-2.5, "-2.5"},                  {1.5e300, "1.5e+300"}, {-0.0, "0"},
               {0.1, "0.1"},    {123456789012345680000.0, "123456789012345680000"}};
  for (const Case& c : cases) EXPECT_EQ(M(Value(c.d)), c.want) << c.d;
  EXPECT_EQ(M(Value(static_cast<int64_t>(9007199254740993))), "9007199254740993");
  EXPECT_EQ(M(Value::NumberText("1.50", 1.5)), "1.50");
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(Marshal(Value(bad)).has_value());
    EXPECT_FALSE(Marshal(Value(List{Value(1), Value(bad)})).has_value());
  }
}

TEST(MarshalTest, TextsAndStructure) {
  EXPECT_EQ(M(Value("a < b > & \"q\"")), R"("a < b > & \"q\"")");
  EXPECT_EQ(M(Value("\xE2\x80\xA8 \t \x1f \x7f \xff \\")), "\"\\u2028 \\t \\u001f \x7f \\ufffd \\\\\"");
  EXPECT_EQ(M(Value("caf\xC3\xA9")), "\"caf\xC3\xA9\"");
  EXPECT_EQ(M(Value(List{Value(Object())})), "[{}]");
  Object inner;
  inner.Set("z", Value(true));
  inner.Set("1", Value());
  EXPECT_EQ(M(Value(List{Value(inner), Value(List{}), Value(false), Value::MakeMissing()})),
            R"([{"1":null,"z":true},[],false,null])");
}

TEST(JsStringTest, Table) {
  Object o;
  o.Set("a", Value(1));
  struct Case {
    Value v;
    const char* want;
  } cases[] = {{Value(), "null"},
               {Value::MakeMissing(), "undefined"},
               {Value(o), "[object Object]"},
               {Value(true), "true"},
               {Value(-0.0), "0"},
               {Value(2.5), "2.5"},
               {Value(1e21), "1e+21"},
               {Value(std::nan("")), "NaN"},
               {Value(-std::numeric_limits<double>::infinity()), "-Infinity"},
               {Value(List{Value(1), Value(), Value("x"), Value::MakeMissing()}), "1,,x,"},
               {Value("text"), "text"}};
  for (const Case& c : cases) EXPECT_EQ(JsString(c.v), c.want);
}

TEST(StrictJsonTest, ReadsOrderedValues) {
  auto v = ParseStrict(R"({"b": 1, "a": [true, null, "x"], "b": 2.50, "__proto__": {}, "big": 1e400})");
  ASSERT_TRUE(v.has_value()) << v.error().message();
  const Object& o = v->object();
  EXPECT_EQ(o.Members()[0].key, "b");
  EXPECT_EQ(o.Get("b")->number().value, 2.5);
  EXPECT_NE(o.Get("__proto__"), nullptr);
  EXPECT_TRUE(std::isinf(o.Get("big")->number().value));
  EXPECT_FALSE(Marshal(*v).has_value());  // the infinity cannot be written
}

TEST(StrictJsonTest, Failures) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"[1] x", "Invalid strict JSON: unexpected trailing content"},
      {std::string(513, '[') + std::string(513, ']'), ""},
      {std::string(514, '[') + std::string(514, ']'), "Invalid strict JSON: rules nested deeper than 512 levels"},
      {std::string(513, '[') + "1" + std::string(513, ']'), "Invalid strict JSON: rules nested deeper than 512 levels"},
      {std::string(100000, '['), "Invalid strict JSON: rules nested deeper than 512 levels"},
  };
  for (const Case& c : cases) {
    auto v = ParseStrict(c.text);
    if (c.want.empty()) {
      EXPECT_TRUE(v.has_value()) << c.text.size();
      continue;
    }
    ASSERT_FALSE(v.has_value()) << c.text.substr(0, 40);
    EXPECT_EQ(v.error().message(), c.want);
    EXPECT_TRUE(v.error().Is(kRulesParseError));
    ASSERT_NE(v.error().cause(), nullptr);
  }
  auto empty = ParseStrict("");
  ASSERT_FALSE(empty.has_value());
  EXPECT_TRUE(base::HasPrefix(empty.error().message(), "Invalid strict JSON: "));
}

}  // namespace
}  // namespace fernwick::dataapi
