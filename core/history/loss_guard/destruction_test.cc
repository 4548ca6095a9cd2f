#include "core/history/loss_guard/destruction.h"

#include <gtest/gtest.h>

#include "core/history/loss_guard/test_values.h"
#include "core/history/loss_guard/value_keys.h"

namespace fernwick::dataguard {
namespace {

using dataapi::Object;
using dataapi::Value;

Value DestructionIsland(Value api) {
  Object o;
  o.Set("api", std::move(api));
  return Value(std::move(o));
}

// A text of n characters cycling through a small alphabet.
std::string DestructionText(size_t n, std::string_view alphabet) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(alphabet[i % alphabet.size()]);
  return s;
}

Value Item(Value id, std::string text) {
  Object o;
  if (!id.IsNull()) o.Set("id", std::move(id));
  o.Set("text", Value(std::move(text)));
  return Value(std::move(o));
}

TEST(ClassifyDestruction, TextLeaves) {
  struct Case {
    const char* name;
    const char* before;
    const char* after;
    int64_t destroyed, modified, resets, leaves;
    std::vector<std::string> paths;
  } cases[] = {
      {"key gone after", "{\"api\":{\"a\":\"x\",\"b\":[\"p\",\"q\"]}}", "{}", 3, 0, 0, 3, {"api.a", "api.b[0]", "api.b[1]"}},
      {"new keys count nothing", "{\"api\":{\"a\":\"x\"}}", "{\"api\":{\"a\":\"x\",\"b\":\"y\"},\"more\":\"z\"}", 0, 0, 0, 1, {}},
      {"blanks at the ends", "{\"api\":{\"a\":\"x\"}}", "{\"api\":{\"a\":\"  x \"}}", 0, 0, 0, 1, {}},
      {"text to number", "{\"api\":{\"a\":\"x\"}}", "{\"api\":{\"a\":5}}", 0, 1, 0, 1, {}},
      {"text to blank", "{\"api\":{\"a\":\"x\"}}", "{\"api\":{\"a\":\"  \"}}", 1, 0, 0, 1, {"api.a"}},
      {"edited", "{\"api\":{\"a\":\"x\"}}", "{\"api\":{\"a\":\"y\"}}", 0, 1, 0, 1, {}},
      {"placeholder reset", "{\"api\":{\"a\":\"My page\"}}", "{\"api\":{\"a\":\"Untitled\"}}", 0, 0, 1, 1, {"api.a"}},
      {"placeholder to placeholder", "{\"api\":{\"a\":\"untitled\"}}", "{\"api\":{\"a\":\"untitled draft\"}}", 0, 1, 0, 1, {}},
      {"numbers and booleans are no leaves", "{\"api\":{\"n\":5,\"f\":true}}", "{\"api\":{}}", 0, 0, 0, 0, {}},
      {"blank before is nothing to lose", "{\"api\":{\"a\":\" \"}}", "{}", 0, 0, 0, 0, {}},
      {"bookkeeping keys skipped", "{\"@form\":\"stored\",\"@codecs\":{\"x\":\"y\"}}", "{}", 0, 0, 0, 0, {}},
      {"numbers match by count", "{\"api\":[1,2,3]}", "{\"api\":[7,8]}", 1, 0, 0, 3, {"api[2]"}},
      {"texts reordered", "{\"api\":[\"a\",\"b\",\"c\"]}", "{\"api\":[\"c\",\" a\",\"b\"]}", 0, 0, 0, 3, {}},
      {"text list shrank", "{\"api\":[\"a\",\"b\",\"a\"]}", "{\"api\":[\"a\"]}", 2, 0, 0, 3, {"api[1]", "api[2]"}},
      {"nested list of texts", "{\"api\":[[\"a\",\"b\"],\"c\"]}", "{\"api\":[\"c\",[\"a\",\"b\"]]}", 0, 0, 0, 2, {}},
      {"after not a list", "{\"api\":{\"t\":[\"a\",\"b\"]}}", "{\"api\":{\"t\":\"a\"}}", 2, 0, 0, 2, {"api.t[0]", "api.t[1]"}},
  };
  for (const Case& c : cases) {
    Destruction d = ClassifyDestruction(J(c.before), J(c.after));
    EXPECT_EQ(d.DestroyedLeaves, c.destroyed) << c.name;
    EXPECT_EQ(d.ModifiedAtoms, c.modified) << c.name;
    EXPECT_EQ(d.PlaceholderResets, c.resets) << c.name;
    EXPECT_EQ(d.LeafCount, c.leaves) << c.name;
    EXPECT_EQ(d.MeaningfulCount, c.leaves) << c.name;
    EXPECT_EQ(d.Paths, c.paths) << c.name;
    EXPECT_EQ(d.AnyDestruction, c.destroyed > 0) << c.name;
  }
}

TEST(ClassifyDestruction, HugeWipes) {
  std::string long_text = DestructionText(2000, "abcdefghij");
  struct Case {
    size_t before_len;
    std::string after;
    int64_t huge, modified, mass;
  } cases[] = {
      {2000, DestructionText(300, "KLMNOPQRST"), 1, 0, 1700},  // under a fifth, dissimilar
      {2000, DestructionText(450, "KLMNOPQRST"), 0, 1, 0},     // above a fifth
      {1023, DestructionText(10, "KLMNOPQRST"), 0, 1, 0},      // too short to be huge
      {2000, long_text.substr(0, 300), 1, 0, 1700}, // a kept prefix is still a wipe
  };
  for (const Case& c : cases) {
    Value before = DestructionIsland(Value(Object()));
    before.object().Get("api")->object().Set("t", Value(long_text.substr(0, c.before_len)));
    Value after = DestructionIsland(Value(Object()));
    after.object().Get("api")->object().Set("t", Value(c.after));
    Destruction d = ClassifyDestruction(before, after);
    EXPECT_EQ(d.HugeWipes, c.huge) << c.before_len << " " << c.after.size();
    EXPECT_EQ(d.ModifiedAtoms, c.modified) << c.before_len << " " << c.after.size();
    EXPECT_EQ(d.DestroyedMass, c.mass);
    EXPECT_EQ(d.DestroyedLeaves, 0);
    EXPECT_EQ(d.AnyDestruction, c.huge > 0);
    if (c.huge) {
      EXPECT_EQ(d.Paths, std::vector<std::string>{"api.t"});
    }
  }
}

TEST(ClassifyDestruction, ItemListsMatchByIdContentAndSimilarity) {
  struct Case {
    const char* name;
    const char* before;
    const char* after;
    int64_t removed, wipes, destroyed, modified, leaves;
    std::vector<std::string> paths;
  } cases[] = {
      {"reordered", R"({"api":{"l":[{"id":1,"t":"a"},{"id":2,"t":"b"},{"t":"c"}]}})",
       R"({"api":{"l":[{"t":"c"},{"id":2,"t":"b"},{"id":1,"t":"a"}]}})", 0, 0, 0, 0, 3, {}},
      {"one removed", R"({"api":{"l":[{"id":1,"t":"alpha one"},{"id":2,"t":"beta two"},{"id":3,"t":"gamma three"}]}})",
       R"({"api":{"l":[{"id":1,"t":"alpha one"},{"id":3,"t":"gamma three"}]}})", 1, 0, 0, 0, 2, {}},
      {"duplicate ids before", R"({"api":{"l":[{"id":1,"t":"first copy"},{"id":1,"t":"second copy"}]}})",
       R"({"api":{"l":[{"id":1,"t":"first copy"},{"id":9,"t":"second copy"}]}})", 0, 0, 0, 0, 2, {}},
      {"duplicate ids after: the later one is matched", R"({"api":{"l":[{"id":1,"t":"keep me"}]}})",
       R"({"api":{"l":[{"id":1,"t":"a new one"},{"id":1,"t":"keep me"}]}})", 0, 0, 0, 0, 1, {}},
      {"a number id matches the same text id", R"({"api":{"l":[{"id":5,"t":"apple"}]}})",
       R"({"api":{"l":[{"id":"5","t":"zebra"}]}})", 0, 0, 0, 1, 1, {}},
      {"an id is not matched by its prefix", R"({"api":{"l":[{"id":1,"t":"apple"}]}})",
       R"({"api":{"l":[{"id":10,"t":"zebra"}]}})", 1, 0, 0, 0, 0, {}},
      {"moved without id matched by content", R"({"api":{"l":[{"t":"red apple"},{"t":"blue sky"}]}})",
       R"({"api":{"l":[{"t":"blue sky"},{"t":"red apple"}]}})", 0, 0, 0, 0, 2, {}},
      {"id and one word changed", R"({"api":{"l":[{"id":"a1","t":"the quick brown fox jumps over the dog"}]}})",
       R"({"api":{"l":[{"id":"b2","t":"the quick brown fox jumps over the cat"}]}})", 0, 0, 0, 2, 2, {}},
      {"numeric id, texts emptied", R"({"api":{"l":[{"id":7,"t":"some text","u":"more"}]}})",
       R"({"api":{"l":[{"id":7,"t":"","u":" "}]}})", 0, 1, 0, 0, 0, {"api.l[0]"}},
      {"keeps a quarter", R"({"api":{"l":[{"id":7,"t":"abc","u":"x"}]}})",
       R"({"api":{"l":[{"id":7,"t":"abc","u":""}]}})", 0, 0, 1, 0, 2, {"api.l[0].u"}},
      {"text id keeps item below the mark", R"({"api":{"l":[{"id":"item-1","t":"ab"}]}})",
       R"({"api":{"l":[{"id":"item-1","t":""}]}})", 0, 0, 1, 0, 2, {"api.l[0].t"}},
      {"list gone", R"({"api":{"l":[{"id":1,"t":"a"},{"id":2,"t":"b"}]}})", R"({"api":{}})", 2, 0, 0, 0, 0, {}},
      {"dissimilar id-less items still pair", R"({"api":{"l":[{"t":"aaaa"}]}})", R"({"api":{"l":[{"t":"zzzz"}]}})",
       0, 0, 0, 1, 1, {}},
      {"id-less item not paired with an id item", R"({"api":{"l":[{"t":"aaaa"}]}})",
       R"({"api":{"l":[{"id":4,"t":"zzzz"}]}})", 1, 0, 0, 0, 0, {}},
  };
  for (const Case& c : cases) {
    Destruction d = ClassifyDestruction(J(c.before), J(c.after));
    EXPECT_EQ(d.RemovedItems, c.removed) << c.name;
    EXPECT_EQ(d.ItemWipes, c.wipes) << c.name;
    EXPECT_EQ(d.DestroyedLeaves, c.destroyed) << c.name;
    EXPECT_EQ(d.ModifiedAtoms, c.modified) << c.name;
    EXPECT_EQ(d.LeafCount, c.leaves) << c.name;
    EXPECT_EQ(d.Paths, c.paths) << c.name;
    EXPECT_FALSE(d.FuzzyFallback) << c.name;
  }
}

TEST(ClassifyDestruction, SimilarityPairsBestFirst) {
  // b0 resembles a1 better than a0; greedy pairing by best similarity keeps
  // both items (no removal) and each edit is one modification.
  Value before = J(R"({"api":[{"t":"one two three four five"},{"t":"six seven eight nine ten"}]})");
  Value after = J(R"({"api":[{"t":"six seven eight nine zero"},{"t":"one two three four zero"}]})");
  Destruction d = ClassifyDestruction(before, after);
  EXPECT_EQ(d.RemovedItems, 0);
  EXPECT_EQ(d.ModifiedAtoms, 2);
}

TEST(ClassifyDestruction, LargeListsFallBackToPositions) {
  // Items with distinct ids and texts: nothing matches by id or content.
  auto list = [](int n, const char* prefix) {
    dataapi::List l;
    for (int i = 0; i < n; ++i) l.push_back(Item(Value(std::string(prefix) + std::to_string(i)), "text " + std::string(prefix) + std::to_string(i)));
    return Value(std::move(l));
  };
  Destruction over = ClassifyDestruction(DestructionIsland(list(50, "b")), DestructionIsland(list(41, "a")));
  EXPECT_TRUE(over.FuzzyFallback);
  EXPECT_EQ(over.RemovedItems, 9);
  Destruction at = ClassifyDestruction(DestructionIsland(list(50, "b")), DestructionIsland(list(40, "a")));
  EXPECT_FALSE(at.FuzzyFallback);
  // Items with ids pair only when similar enough: "text bN" against "text aM"
  // shares no word pair and few character pairs.
  EXPECT_GE(at.RemovedItems, 10);
}

TEST(ClassifyDestruction, PathsKeepFirst24) {
  Object api;
  for (int i = 0; i < 30; ++i) api.Set("k" + std::to_string(i), Value("text"));
  Destruction d = ClassifyDestruction(DestructionIsland(Value(std::move(api))), DestructionIsland(Value(Object())));
  EXPECT_EQ(d.DestroyedLeaves, 30);
  ASSERT_EQ(d.Paths.size(), 24u);
  EXPECT_EQ(d.Paths.front(), "api.k0");
  EXPECT_EQ(d.Paths.back(), "api.k23");
  EXPECT_DOUBLE_EQ(d.LeafFrac, 1);
  EXPECT_DOUBLE_EQ(d.MassFrac, 1);
  EXPECT_EQ(d.TotalMass, 120);
}

TEST(ClassifyDestruction, AbsentIslands) {
  Destruction none = ClassifyDestruction(Value(), Value());
  EXPECT_EQ(none, Destruction{});
  EXPECT_TRUE(none.Paths.empty());
  Destruction all = ClassifyDestruction(J(R"({"api":{"a":"x","l":[{"id":1}]}})"), Value());
  EXPECT_EQ(all.DestroyedLeaves, 1);
  EXPECT_EQ(all.RemovedItems, 1);
}

TEST(ItemIdentity, KeysTriedInOrder) {
  struct Case {
    const char* item;
    std::optional<std::string> want;
  } cases[] = {
      {R"({"id":5})", "id:5"},
      {R"({"id":2.5})", "id:2.5"},
      {R"({"id":1e21})", "id:1000000000000000000000"},
      {R"({"id":1e-7})", "id:0.0000001"},
      {R"({"id":" ","_id":" x "})", "_id: x "},
      {R"({"id":true,"key":[1],"uid":{},"slug":"intro"})", "slug:intro"},
      {R"({"name":"x"})", std::nullopt},
      {R"("id")", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ItemID(J(c.item)), c.want) << c.item;
}

TEST(Paths, DestructionText) {
  Path p{{"api", 0, false}, {"items", 0, false}, {"", 2, true}, {"title", 0, false}};
  EXPECT_EQ(PathStr(p), "api.items[2].title");
  EXPECT_EQ(PathStr(Path{{"", 0, true}, {"", 1, true}}), "[0][1]");
  Value l = J("[\"a\",\"b\"]");
  EXPECT_EQ(ObjectLookup(l, "1").text(), "b");
  EXPECT_TRUE(ObjectLookup(l, "01").IsMissing());
  EXPECT_TRUE(ObjectLookup(l, "2").IsMissing());
  EXPECT_EQ(ObjectKeyList(l), (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(ObjectKeyList(J(R"({"b":1,"3":2,"a":3})")), (std::vector<std::string>{"3", "b", "a"}));
}

}  // namespace
}  // namespace fernwick::dataguard
