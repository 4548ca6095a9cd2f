#include "core/history/loss_guard/measures.h"

#include <gtest/gtest.h>

#include "core/history/loss_guard/destruction.h"
#include "core/history/loss_guard/fire_rule.h"
#include "core/history/loss_guard/script_text.h"
#include "core/history/loss_guard/test_values.h"

namespace fernwick::dataguard {
namespace {

using dataapi::Value;

TEST(Measures, MeaningfulAndMass) {
  struct Case {
    const char* json;
    bool meaningful;
    int64_t mass;
  } cases[] = {
      {"0", true, 0},        {"false", true, 0},   {"\"a\"", true, 1},          {"\"\"", false, 0},
      {"\" \\t \"", false, 0}, {"[]", false, 0},   {"{}", false, 0},            {"null", false, 0},
      {"\" ab \"", true, 2}, {"\"\\ud83d\\ude00\"", true, 2}, {"[\"ab\",{\"x\":\"cde\",\"n\":5}]", true, 5},
  };
  for (const Case& c : cases) {
    Value v = J(c.json);
    EXPECT_EQ(Meaningful(v), c.meaningful) << c.json;
    EXPECT_EQ(Mass(v), c.mass) << c.json;
  }
  EXPECT_FALSE(Meaningful(dataapi::MissingValue()));
}

TEST(Measures, Placeholders) {
  for (const char* yes : {"\"  TODO \"", "\"Lorem ipsum dolor\"", "\"LOREM IPSUM\"", "\"Untitled\"",
                          "\"untitled draft\"", "\"Click to edit\"", "\"example\""}) {
    EXPECT_TRUE(IsPlaceholder(J(yes))) << yes;
  }
  for (const char* no : {"\"lorem\"", "\"to-do\"", "0", "\"\"", "\"untitled page\"", "[\"todo\"]"}) {
    EXPECT_FALSE(IsPlaceholder(J(no))) << no;
  }
}

TEST(Measures, EmptyIsland) {
  struct Case {
    const char* json;
    bool empty;
  } cases[] = {
      {"null", true},
      {"{\"@codecs\":{\"api\":{\"s\":\"sheet\"}},\"@form\":\"stored\"}", true},
      {"{\"api\":{\"title\":\"  \"}}", false},  // one level down only
      {"{\"api\":{}}", true},
      {"{\"api\":\"\"}", true},
      {"{\"api\":0}", false},
      {"[\"\", \"x\"]", false},
      {"[\"\"]", true},
      {"\"text\"", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsEmptyIsland(J(c.json)), c.empty) << c.json;
}

TEST(Similarity, DiceCoefficient) {
  EXPECT_DOUBLE_EQ(DiceCoefficient("", ""), 1);
  EXPECT_DOUBLE_EQ(DiceCoefficient("a", "ab"), 0);
  EXPECT_DOUBLE_EQ(DiceCoefficient("same", "same"), 1);
  EXPECT_DOUBLE_EQ(DiceCoefficient("night", "nacht"), 0.25);
  // Pairs counted with multiplicity: "aaa" has two aa, "aa" one.
  EXPECT_DOUBLE_EQ(DiceCoefficient("aaa", "aa"), 2.0 * 1 / 3);
  // Not trimmed or lower-cased.
  EXPECT_LT(DiceCoefficient("AB", "ab"), 0.01);
}

TEST(Similarity, ItemSimilarity) {
  EXPECT_DOUBLE_EQ(ItemSimilarity(J("{\"n\":1}"), J("{\"n\":2}")), 1);  // no texts
  EXPECT_DOUBLE_EQ(ItemSimilarity(J("{\"t\":\"Buy Milk\"}"), J("{\"t\":\"buy  milk \"}")), 1);
  // Word pairs: {a b, b c, c d} and {a b, b c, c e}: 2*2/6.
  EXPECT_DOUBLE_EQ(ItemSimilarity(J("{\"t\":\"a b c d\"}"), J("{\"t\":\"a b\",\"u\":[\"c e\"]}")), 4.0 / 6);
  // One word each: the character measure.
  EXPECT_DOUBLE_EQ(ItemSimilarity(J("{\"t\":\"night\"}"), J("{\"t\":\"nacht\"}")), 0.25);
  EXPECT_EQ(TokenString(J("{\"a\":\" X \",\"b\":[1,\"Y\"],\"c\":{\"d\":\"z\"}}")), "x  y z");
}

TEST(Digests, StableDigestAndIslandHash) {
  EXPECT_EQ(StableDigest(J("{\"b\":1,\"a\":[{\"d\":\"x\",\"c\":null}],\"10\":true,\"2\":false}")),
            "{\"2\":false,\"10\":true,\"a\":[{\"c\":null,\"d\":\"x\"}],\"b\":1}");
  EXPECT_EQ(StableDigest(J("\"t\"")), "\"t\"");
  // Keys in UTF-16 order: U+1F600 before U+FF01.
  EXPECT_EQ(StableDigest(J("{\"\\uff01\":1,\"\\ud83d\\ude00\":2}")), "{\"\U0001F600\":2,\"\uFF01\":1}");
  // The digest is the sorted copy's script text, written without the copy.
  for (const char* json : {"{\"z\":{\"__proto__\":1,\"7\":[\"a\\\"b\\u0001\\n\",{\"b\":2,\"a\":1}],\"y\":\"\\u00e9\"},\"1\":0}",
                           "[[],{},{\"0\":null,\"01\":1,\"-1\":2}]"}) {
    EXPECT_EQ(StableDigest(J(json)), ScriptJSON(SortKeys(J(json)))) << json;
  }

  Value a = J("{\"api\":{\"title\":\"T\",\"items\":[{\"id\":1,\"x\":\"y\"}]}}");
  Value b = J("{\"@form\":\"stored\",\"api\":{\"items\":[{\"x\":\"y\",\"id\":1}],\"__proto__\":{\"p\":1},\"title\":\"T\"},"
              "\"@codecs\":{\"api\":{\"s\":\"sheet\"}}}");
  EXPECT_EQ(IslandHash(a), IslandHash(b));
  EXPECT_EQ(IslandHash(a).size(), 64u);
  EXPECT_TRUE(IslandsEqual(a, b));
  EXPECT_NE(IslandHash(a), IslandHash(J("{\"api\":{\"title\":\"U\",\"items\":[{\"id\":1,\"x\":\"y\"}]}}")));
  // List order matters.
  EXPECT_FALSE(IslandsEqual(J("{\"api\":[1,2]}"), J("{\"api\":[2,1]}")));
  EXPECT_TRUE(IslandsEqual(Value(), dataapi::MissingValue()));
  EXPECT_FALSE(IslandsEqual(Value(), a));
}

TEST(Measures, NearTotalWipe) {
  auto island = [](int n) {
    dataapi::List l;
    for (int i = 0; i < n; ++i) l.push_back(Value("v" + std::to_string(i)));
    dataapi::Object o;
    o.Set("api", Value(std::move(l)));
    o.Set("@form", Value("stored"));
    return Value(std::move(o));
  };
  EXPECT_EQ(DataValueCount(J("{\"api\":{\"a\":\"x\",\"b\":\" \",\"c\":[1,true,null]},\"@form\":\"s\"}")), 3);
  EXPECT_TRUE(NearTotalWipe(island(100), island(10)));
  EXPECT_FALSE(NearTotalWipe(island(100), island(11)));
  EXPECT_FALSE(NearTotalWipe(island(0), island(0)));
  EXPECT_FALSE(NearTotalWipe(island(10), island(20)));
}

// --- The fire rule, one row per rule. ---

Destruction Record(std::initializer_list<std::pair<const char*, int64_t>> fields) {
  Destruction d;
  for (auto [k, v] : fields) {
    std::string_view key = k;
    if (key == "destroyed") d.DestroyedLeaves = v;
    if (key == "removed") d.RemovedItems = v;
    if (key == "wipes") d.ItemWipes = v;
    if (key == "huge") d.HugeWipes = v;
    if (key == "resets") d.PlaceholderResets = v;
    if (key == "modified") d.ModifiedAtoms = v;
    if (key == "leaves") d.LeafCount = v;
    if (key == "codecDestroyed") d.CodecDestroyedLeaves = v;
    if (key == "mass") d.DestroyedMass = v;
    if (key == "total") d.TotalMass = v;
  }
  if (d.LeafCount) {
    d.LeafFrac = static_cast<double>(d.DestroyedLeaves) / static_cast<double>(d.LeafCount);
    d.ResetFrac = static_cast<double>(d.PlaceholderResets) / static_cast<double>(d.LeafCount);
  }
  if (d.TotalMass) d.MassFrac = static_cast<double>(d.DestroyedMass) / static_cast<double>(d.TotalMass);
  d.AnyDestruction = d.DestroyedLeaves + d.RemovedItems + d.ItemWipes + d.HugeWipes > 0;
  return d;
}

TEST(ShouldFire, RulesInOrder) {
  Value full = J("{\"api\":{\"a\":\"x\",\"b\":\"y\",\"c\":\"z\",\"d\":\"w\"}}");
  Value empty = J("{\"api\":{},\"@form\":\"stored\"}");
  Value absent;
  struct Case {
    const char* name;
    std::string_view prov;
    bool unconfirmed;
    const Value* before;
    const Value* after;
    Destruction d;
    bool proven;
    bool want;
  } cases[] = {
      {"1 before absent", kExternal, true, &absent, &absent, Record({{"destroyed", 5}, {"leaves", 5}}), false, false},
      {"1 before empty, after absent", kExternal, false, &empty, &absent, Record({}), false, false},
      {"2 after absent", kUIGestured, false, &full, &absent, Record({}), false, true},
      {"2 after absent beats proven reader", kUIGestured, false, &full, &absent, Record({}), true, true},
      {"3 proven reader, no near-total wipe", kExternal, false, &full, &full, Record({{"removed", 5}}), true, false},
      {"4 external destruction", kExternal, false, &full, &full, Record({{"destroyed", 1}, {"leaves", 10}}), false, true},
      {"5 external edit, unconfirmed work", kExternal, true, &full, &full, Record({{"modified", 1}}), false, true},
      {"5 external edit, work confirmed", kExternal, false, &full, &full, Record({{"modified", 1}}), false, false},
      {"6 background destruction", kUIBackground, false, &full, &full, Record({{"removed", 1}}), false, true},
      {"6 gestured single removal", kUIGestured, false, &full, &full, Record({{"removed", 1}, {"leaves", 10}}), false, false},
      {"7 two removed items", kUIGestured, false, &full, &full, Record({{"removed", 2}}), false, true},
      {"8 item wipe", kUIUnknown, false, &full, &full, Record({{"wipes", 1}}), false, true},
      {"9 huge wipe", kUIGestured, false, &full, &full, Record({{"huge", 1}, {"leaves", 10}}), false, true},
      {"10 three destroyed, fractions met", kUIGestured, false, &full, &full,
       Record({{"destroyed", 3}, {"leaves", 10}, {"mass", 25}, {"total", 100}}), false, true},
      {"10 mass fraction short", kUIGestured, false, &full, &full,
       Record({{"destroyed", 3}, {"leaves", 10}, {"mass", 24}, {"total", 100}}), false, false},
      {"10 leaf fraction short", kUIGestured, false, &full, &full,
       Record({{"destroyed", 3}, {"leaves", 11}, {"mass", 50}, {"total", 100}}), false, false},
      {"11 placeholder resets", kUIGestured, false, &full, &full, Record({{"resets", 3}, {"leaves", 10}}), false, true},
      {"11 reset fraction short", kUIGestured, false, &full, &full, Record({{"resets", 3}, {"leaves", 11}}), false, false},
      {"12 small page wiped", kUIGestured, false, &full, &full, Record({{"destroyed", 2}, {"leaves", 2}}), false, true},
      {"12 only sheet cells", kUIGestured, false, &full, &full,
       Record({{"destroyed", 2}, {"leaves", 2}, {"codecDestroyed", 2}}), false, false},
      {"12 one of three", kUIGestured, false, &full, &full, Record({{"destroyed", 1}, {"leaves", 3}}), false, false},
      {"13 ordinary edits", kUIGestured, false, &full, &full, Record({{"modified", 4}, {"leaves", 4}}), false, false},
      {"13 unknown provenance edits", "program", true, &full, &full, Record({{"modified", 4}}), false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShouldFire(c.prov, c.unconfirmed, *c.before, *c.after, c.d, c.proven), c.want) << c.name;
  }
}

TEST(ShouldFire, ProvenReaderNeedsNinetyPerCentGone) {
  auto island = [](int n) {
    dataapi::Object api;
    for (int i = 0; i < n; ++i) api.Set("k" + std::to_string(i), Value("text " + std::to_string(i)));
    dataapi::Object o;
    o.Set("api", Value(std::move(api)));
    return Value(std::move(o));
  };
  Value before = island(100);
  Value left11 = island(11), left10 = island(10);
  Destruction d89 = ClassifyDestruction(before, left11), d90 = ClassifyDestruction(before, left10);
  EXPECT_EQ(d89.DestroyedLeaves, 89);
  EXPECT_FALSE(ShouldFire(kExternal, true, before, left11, d89, true));
  EXPECT_TRUE(ShouldFire(kExternal, true, before, left10, d90, true));
}

TEST(ShouldFire, PageSavesOfSmallPages) {
  Value two = J("{\"api\":{\"a\":\"first\",\"b\":\"second\"}}");
  Value three = J("{\"api\":{\"a\":\"first\",\"b\":\"second\",\"c\":\"third\"}}");
  Value none = J("{\"api\":{}}");
  Value two_left = J("{\"api\":{\"a\":\"first\",\"b\":\"second\"}}");
  EXPECT_TRUE(ShouldFire(kUIGestured, false, two, none, ClassifyDestruction(two, none), false));
  EXPECT_FALSE(ShouldFire(kUIGestured, false, three, two_left, ClassifyDestruction(three, two_left), false));
  EXPECT_TRUE(ShouldFire(kUIGestured, false, three, none, ClassifyDestruction(three, none), false));
}

}  // namespace
}  // namespace fernwick::dataguard
