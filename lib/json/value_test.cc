#include "lib/json/value.h"

#include <cmath>

#include <gtest/gtest.h>

#include "lib/json/key_order.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace json {
namespace {

TEST(Value, LookupsAndCheckedAccess) {
  Value v = *Read(R"({"s":"x","n":7,"f":1.5,"b":true,"a":[1,"two"],"o":{"k":null}})");
  EXPECT_EQ(v["s"].StringOr("-"), "x");
  EXPECT_EQ(v["n"].IntOr(0), 7);
  EXPECT_EQ(v["f"].IntOr(-1), -1);  // not an exact integer
  EXPECT_EQ(v["f"].DoubleOr(0), 1.5);
  EXPECT_TRUE(v["b"].BoolOr(false));
  EXPECT_EQ(v["a"][1].string(), "two");
  EXPECT_TRUE(v["a"][5].IsNull());
  EXPECT_TRUE(v["missing"]["deeper"][0].IsNull());
  EXPECT_TRUE(v["o"]["k"].IsNull());
  EXPECT_NE(v["o"].Find("k"), nullptr);
  EXPECT_EQ(v["o"].Find("x"), nullptr);
  EXPECT_EQ(v["s"].Find("x"), nullptr);
  EXPECT_EQ(v.size(), 6u);

  auto bad = v["s"].AsInt();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "json: expected number, got string");
  EXPECT_EQ(*v["n"].AsUint(), 7u);
  EXPECT_EQ(**v["a"].AsArray(), v["a"].array());
  EXPECT_FALSE(v["a"].AsObject());
}

TEST(Value, BuildersAndObjectOrder) {
  Value v;
  v.GetOrAdd("b") = 1;
  v.GetOrAdd("a") = "x";
  v.Set("b", Value::MakeArray().Append(true).Append(nullptr)).Set("c", 2.5);
  EXPECT_EQ(*Write(v), R"({"b":[true,null],"a":"x","c":2.5})");

  Object o{{"x", 1}, {"y", 2}, {"z", 3}};
  EXPECT_TRUE(o.Erase("y"));
  EXPECT_FALSE(o.Erase("y"));
  o.Set("y", 4);
  EXPECT_EQ(*Write(Value(o)), R"({"x":1,"z":3,"y":4})");

  // Large objects use a hash index; it must follow erasures and copies.
  Object big;
  for (int i = 0; i < 200; i++) big.Set(fmt::format("k{}", i), i);
  EXPECT_TRUE(big.Erase("k10"));
  EXPECT_EQ(big.Find("k10"), nullptr);
  ASSERT_NE(big.Find("k11"), nullptr);
  EXPECT_EQ(big.Find("k11")->IntOr(0), 11);
  EXPECT_EQ(big.IndexOf("k11"), 10);
  Object copy = big;
  copy.Set("k11", "changed");
  EXPECT_EQ(copy.IndexOf("k11"), 10);
  EXPECT_EQ(big.Find("k11")->IntOr(0), 11);
  Object moved = std::move(copy);
  EXPECT_EQ(moved.Find("k199")->IntOr(0), 199);
  EXPECT_EQ(moved.size(), 199u);
}

TEST(Value, NumberEqualityAndIntegers) {
  struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"1", "1.0", true},
      {"1e2", "100", true},
      {"9007199254740993", "9007199254740992", false},
      {"9007199254740993", "9007199254740993", true},
      {"0.1", "0.10", true},
      {"1e400", "1e400", true},
      {"1e400", "2e400", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(*Number::FromText(c.a) == *Number::FromText(c.b), c.equal) << c.a << " " << c.b;
  }
  EXPECT_EQ(Number(3.0), *Number::FromText("3"));
  EXPECT_FALSE(Number::FromText("01"));
  EXPECT_FALSE(Number::FromText("1 "));
  EXPECT_FALSE(Number::FromText(""));
  EXPECT_EQ(*Number::FromText("-9223372036854775808")->ToInt64(), INT64_MIN);
  EXPECT_FALSE(Number::FromText("9223372036854775808")->ToInt64());
  EXPECT_FALSE(Number::FromText("1.0")->ToInt64());
  EXPECT_FALSE(Number::FromText("-1")->ToUint64());
  EXPECT_EQ(*Number(4.0).ToInt64(), 4);
  EXPECT_FALSE(Number(4.5).ToInt64());
  EXPECT_FALSE(Number(1e19).ToInt64());
  EXPECT_EQ(*Number(1e19).ToUint64(), 10000000000000000000ULL);
}

TEST(KeyOrder, ArrayIndexKeys) {
  struct {
    const char* key;
    bool index;
  } cases[] = {{"0", true},          {"7", true},           {"10", true},
               {"4294967294", true}, {"4294967295", false}, {"99999999999", false},
               {"01", false},        {"-1", false},         {"1.0", false},
               {"", false},          {" 1", false},         {"1a", false}};
  for (const auto& c : cases) EXPECT_EQ(IsArrayIndex(c.key), c.index) << c.key;

  Object o;
  for (const char* k : {"b", "10", "a", "2", "01"}) o.Set(k, 0);
  std::vector<std::string> keys;
  for (size_t i : ScriptKeyOrder(o)) keys.push_back(o.members()[i].key);
  EXPECT_EQ(keys, (std::vector<std::string>{"2", "10", "b", "a", "01"}));
  keys.clear();
  for (size_t i : SortedKeyOrder(o)) keys.push_back(o.members()[i].key);
  EXPECT_EQ(keys, (std::vector<std::string>{"01", "10", "2", "a", "b"}));
}

}  // namespace
}  // namespace json
