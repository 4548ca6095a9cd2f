#include "core/history/loss_guard/island_writes.h"

#include <functional>

#include <gtest/gtest.h>

#include "core/history/loss_guard/measures.h"
#include "core/history/loss_guard/test_values.h"

namespace fernwick::dataguard {
namespace {

using dataapi::List;
using dataapi::Object;
using dataapi::Value;

Value IslandWritesItem(int id, std::string text) {
  Object o;
  o.Set("id", Value(std::to_string(id)));
  o.Set("text", Value(std::move(text)));
  return Value(std::move(o));
}

// An island whose "api" holds a title and the list of items.
Value IslandWritesIsland(List items) {
  Object api;
  api.Set("title", Value("Board <&>"));
  api.Set("todos", Value(std::move(items)));
  Object island;
  island.Set("api", Value(std::move(api)));
  island.Set("@form", Value("stored"));
  return Value(std::move(island));
}

List Items(int n) {
  List items;
  for (int i = 0; i < n; ++i) items.push_back(IslandWritesItem(i, "item " + std::to_string(i) + " \u2028 \"quoted\""));
  return items;
}

// One write of an island: its texts and what it leaves for the next one.
struct Written {
  std::string data, digest;
  ListPieces data_pieces, digest_pieces;
};

// Writes island, reusing prev (written of prev_island) when given.
Written Write(const Value& island, const Value* prev_island = nullptr, const Written* prev = nullptr) {
  Written w;
  Reuse data, digest;
  if (prev != nullptr) {
    data = Reuse{prev_island, prev->data, &prev->data_pieces, nullptr};
    digest = Reuse{prev_island, prev->digest, &prev->digest_pieces, nullptr};
  }
  data.record = &w.data_pieces;
  digest.record = &w.digest_pieces;
  EXPECT_TRUE(WriteDataReusing(&w.data, island, data).has_value());
  WriteDigestReusing(&w.digest, island, digest);
  return w;
}

void ExpectFresh(const Written& w, const Value& island, const std::string& what) {
  std::string fresh;
  EXPECT_TRUE(dataapi::MarshalTo(&fresh, island, /*escape_html=*/true).has_value());
  EXPECT_EQ(w.data, fresh) << what;
  EXPECT_EQ(w.digest, StableDigest(IslandData(island))) << what;
}

TEST(IslandWrites, ReusedWritesEqualFreshOnes) {
  // Each case edits the list of 40 items; the write after the edit copies
  // from the write before it and must equal a fresh write, and so must a
  // third write that copies from the second.
  struct Case {
    std::string name;
    std::function<void(List&)> edit;
  };
  const std::vector<Case> cases = {
      {"unchanged", [](List&) {}},
      {"one item edited", [](List& l) { l[7] = IslandWritesItem(7, "changed"); }},
      {"first item removed", [](List& l) { l.erase(l.begin()); }},
      {"item inserted at the start", [](List& l) { l.insert(l.begin(), IslandWritesItem(99, "new")); }},
      {"last item removed", [](List& l) { l.pop_back(); }},
      {"item moved from the front to the back",
       [](List& l) {
         Value v = l.front();
         l.erase(l.begin());
         l.push_back(v);
       }},
      {"two items swapped", [](List& l) { std::swap(l[3], l[30]); }},
      {"equal items repeated, one then edited",
       [](List& l) {
         for (int i = 10; i < 20; ++i) l[static_cast<size_t>(i)] = IslandWritesItem(5, "same");
         l[15] = IslandWritesItem(5, "same!");
       }},
      {"every other item removed",
       [](List& l) {
         List kept;
         for (size_t i = 0; i < l.size(); i += 2) kept.push_back(l[i]);
         l = kept;
       }},
      {"key order of an item changed (digest equal, JSON not)",
       [](List& l) {
         Object o;
         o.Set("text", l[4].object().Get("text") ? *l[4].object().Get("text") : Value());
         o.Set("id", Value("4"));
         l[4] = Value(std::move(o));
       }},
      {"zero becomes minus zero",
       [](List& l) {
         l[2].object().Set("n", Value(0.0));
         l[3].object().Set("n", Value(-0.0));
       }},
      {"a number's text changes, not its value",
       [](List& l) {
         l[6].object().Set("n", Value::NumberText("1.0", 1));
         l[8].object().Set("n", Value(1));
       }},
      {"an item becomes a text, null and a list",
       [](List& l) {
         l[0] = Value("text");
         l[1] = Value();
         l[2] = Value(List{Value(1), Value(2)});
       }},
      {"the list becomes empty", [](List& l) { l.clear(); }},
  };
  for (const Case& c : cases) {
    const Value before = IslandWritesIsland(Items(40));
    List edited = Items(40);
    c.edit(edited);
    const Value after = IslandWritesIsland(edited);
    const Written w1 = Write(before);
    ExpectFresh(w1, before, c.name + ", cold");
    const Written w2 = Write(after, &before, &w1);
    ExpectFresh(w2, after, c.name);
    // Back again, copying from the edited write.
    const Written w3 = Write(before, &after, &w2);
    ExpectFresh(w3, before, c.name + ", back");
  }
}

TEST(IslandWrites, NestedListsAndWrongCounterparts) {
  // A long list inside each item of a long list; one inner element edited.
  auto make = [](const std::string& edit) {
    List items;
    for (int i = 0; i < 20; ++i) {
      List inner;
      for (int k = 0; k < 20; ++k) inner.push_back(Value("cell " + std::to_string(i) + "." + std::to_string(k)));
      if (i == 9) inner[11] = Value(edit);
      Object o;
      o.Set("cells", Value(std::move(inner)));
      items.push_back(Value(std::move(o)));
    }
    return IslandWritesIsland(std::move(items));
  };
  const Value a = make("x"), b = make("y");
  const Written wa = Write(a);
  ExpectFresh(Write(b, &a, &wa), b, "inner edit");

  // Pieces noted for another island (the keys do not lead into this one)
  // and a text that is not the one written: nothing is taken from them.
  const Value other = IslandWritesIsland(Items(40));
  const Written wo = Write(other);
  ExpectFresh(Write(b, &a, &wo), b, "pieces of another island");
  Written cut = wa;
  cut.data.resize(cut.data.size() / 2);
  cut.digest.resize(cut.digest.size() / 2);
  ExpectFresh(Write(b, &a, &cut), b, "a cut text");
}

TEST(IslandWrites, UnchangedElementsAreCopiedNotWritten) {
  // The earlier text is trusted for the elements it holds: marking one
  // element's piece shows that the next write copied it.
  const Value island = IslandWritesIsland(Items(40));
  Written w = Write(island);
  const size_t at = w.data.find("item 20 ");
  ASSERT_NE(at, std::string::npos);
  w.data[at] = 'I';
  const Value same = IslandWritesIsland(Items(40));
  EXPECT_NE(Write(same, &island, &w).data.find("Item 20 "), std::string::npos);
  // Lists shorter than kMinRememberedList note nothing.
  const Value small = IslandWritesIsland(Items(static_cast<int>(kMinRememberedList) - 1));
  EXPECT_EQ(Write(small).data_pieces.Bytes(), 0u);
  EXPECT_GT(w.data_pieces.Bytes(), 0u);
}

TEST(IslandWrites, SameWrittenIsExact) {
  EXPECT_TRUE(SameWritten(J(R"({"a":[1,"x",null,true]})"), J(R"({"a":[1,"x",null,true]})")));
  EXPECT_FALSE(SameWritten(J(R"({"a":1,"b":2})"), J(R"({"b":2,"a":1})")));
  EXPECT_FALSE(SameWritten(Value(0.0), Value(-0.0)));
  EXPECT_FALSE(SameWritten(Value::NumberText("1.0", 1), Value(1.0)));
  EXPECT_FALSE(SameWritten(Value(), Value::MakeMissing()));
  EXPECT_FALSE(SameWritten(J("[1,2]"), J("[1,2,3]")));
}

}  // namespace
}  // namespace fernwick::dataguard
