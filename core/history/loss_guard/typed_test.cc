#include "core/history/loss_guard/typed.h"

#include <gtest/gtest.h>

#include "core/history/loss_guard/destruction.h"
#include "core/history/loss_guard/test_values.h"

namespace fernwick::dataguard {
namespace {

using dataapi::Object;
using dataapi::Value;

constexpr int64_t kMinute = 60000;

std::vector<std::string> Paths(const std::vector<TypedValue>& v) {
  std::vector<std::string> out;
  for (const auto& t : v) out.push_back(t.Path);
  return out;
}

TEST(TypedPaths, LeavesAndSegments) {
  Value island = J(R"({"@form":"stored","api":{"title":"T","todos":[{"id":7,"title":"buy","done":false},{"title":"no id"}],
                     "tags":["a","",3],"empty":"  "}})");
  std::vector<TypedValue> leaves = CollectTypedLeaves(island);
  EXPECT_EQ(Paths(leaves), (std::vector<std::string>{"api.title", "api.todos[id:7].title", "api.todos[id:7].done",
                                                     "api.todos[*].title", "api.tags[*]", "api.tags[*]"}));
  EXPECT_EQ(leaves[0].Digest, "\"T\"");
  EXPECT_EQ(leaves[2].Preview, "false");
  EXPECT_EQ(leaves[5].Preview, "3");

  struct Case {
    const char* path;
    std::vector<std::string> steps;
    const char* normal;
  } cases[] = {
      {"api.todos[id:7].title", {"api", "todos", "[id:7]", "title"}, "api.todos.[*].title"},
      {"api.tags[*]", {"api", "tags", "[*]"}, "api.tags.[*]"},
      {"a..b[x.y]c", {"a", "b", "[x.y]", "c"}, "a.b.[*].c"},
      {"a[open", {"a", "[open"}, "a.[*]"},
      {"", {}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TypedSegments(c.path), c.steps) << c.path;
    EXPECT_EQ(TypedNormalPath(c.path), c.normal) << c.path;
  }
}

TEST(UpdateTyped, RemembersWhatASaveBroughtIn) {
  Value v1 = J(R"({"api":{"title":"Old","todos":[{"id":1,"t":"a"},{"id":2,"t":"b"}]}})");
  Value v2 = J(R"({"api":{"title":"New","todos":[{"id":2,"t":"b"},{"id":1,"t":"a"}]}})");
  auto t1 = UpdateTyped(v1, v2, {}, 1000);
  ASSERT_EQ(t1.size(), 1u);  // the moved items bring nothing in
  EXPECT_EQ(t1[0], (TypedValue{"api.title", "\"New\"", "New", 1000, "\"Old\""}));
  EXPECT_TRUE(UpdateTyped(v2, v2, t1, 2000) == t1);  // kept with its first At

  Value v3 = J(R"({"api":{"title":"Newer","todos":[]}})");
  auto t3 = UpdateTyped(v2, v3, t1, 3000);
  ASSERT_EQ(t3.size(), 1u);
  EXPECT_EQ(t3[0].Digest, "\"Newer\"");
  EXPECT_EQ(t3[0].Prev, "\"New\"");
  EXPECT_EQ(t3[0].At, 3000);

  // Nothing before: every value is new, without Prev.
  auto fresh = UpdateTyped(Value(), J(R"({"api":{"a":"x","n":0}})"), {}, 5);
  EXPECT_EQ(Paths(fresh), (std::vector<std::string>{"api.a", "api.n"}));
  EXPECT_EQ(fresh[1].Prev, "");

  // Islands with codec fields leave the list as it was.
  Value sheet = J(R"({"api":{"title":"X"},"@codecs":{"api":{"s":"sheet"}}})");
  EXPECT_TRUE(UpdateTyped(v1, sheet, t1, 9) == t1);
}

// Equal leaves count one by one: remembered values take leaves first, the
// values that stood before cancel the rest, and what is left is new.
TEST(UpdateTyped, RepeatedLeavesCountOneByOne) {
  Value before = J(R"({"api":{"tags":["a","a","b"],"n":1,"items":[{"t":"x"},{"t":"x"}]}})");
  Value after = J(R"({"api":{"tags":["a","a","a","c"],"n":2,"items":[{"t":"x"},{"t":"x"},{"t":"x"}],
                      "quote":"say \"hi\" <b>"}})");
  const TypedValue a{"api.tags[*]", "\"a\"", "a", 7, ""};
  const TypedValue quote{"api.quote", R"("say \"hi\" <b>")", "say \"hi\" <b>", 8, "\"old\""};
  // Four remembered "a" tags for three in the page: one is dropped.
  auto out = UpdateTyped(before, after, {a, a, a, a, quote}, 100);
  ASSERT_EQ(out.size(), 7u);
  EXPECT_EQ(out[0], a);
  EXPECT_EQ(out[2], a);
  EXPECT_EQ(out[3], quote);
  EXPECT_EQ(out[4], (TypedValue{"api.tags[*]", "\"c\"", "c", 100, ""}));
  EXPECT_EQ(out[5], (TypedValue{"api.n", "2", "2", 100, "1"}));
  EXPECT_EQ(out[6], (TypedValue{"api.items[*].t", "\"x\"", "x", 100, ""}));
}

// Saves that change a few leaves among many equal ones: what stays new is
// counted key by key over the whole island, so a repeated value that comes
// in is the last of its kind, wherever the change was.
TEST(UpdateTyped, FewChangesAmongEqualLeaves) {
  const TypedValue x{"api.tags[*]", "\"x\"", "x", 7, ""};
  struct Case {
    const char* name;
    const char* before;
    const char* after;
    std::vector<TypedValue> typed;
    std::vector<std::string> want;  // path=digest of each answer
  } cases[] = {
      {"the new x is the last one", R"({"api":{"tags":["x","q","x"]}})", R"({"api":{"tags":["x","z","x","w","x"]}})",
       {}, {"api.tags[*]=\"z\"", "api.tags[*]=\"w\"", "api.tags[*]=\"x\""}},
      {"a remembered x takes the first", R"({"api":{"tags":["x","q","x"]}})",
       R"({"api":{"tags":["x","z","x","w","x"]}})", {x}, {"api.tags[*]=\"x\"", "api.tags[*]=\"z\"", "api.tags[*]=\"w\""}},
      {"nothing changed", R"({"api":{"a":"1","b":[1,2]}})", R"({"api":{"a":"1","b":[1,2]}})", {x}, {}},
      {"first save", "null", R"({"api":{"a":"1","b":"1"}})", {}, {"api.a=\"1\"", "api.b=\"1\""}},
      {"an edit in the middle of items", R"({"api":{"l":[{"id":1,"t":"a"},{"id":2,"t":"b"},{"id":3,"t":"c"}]}})",
       R"({"api":{"l":[{"id":1,"t":"a"},{"id":2,"t":"B"},{"id":3,"t":"c"}]}})", {}, {"api.l[id:2].t=\"B\""}},
      {"a value moved to the end", R"({"api":{"tags":["m","a","b"]}})", R"({"api":{"tags":["a","b","m"]}})", {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const TypedValue& t : UpdateTyped(J(c.before), J(c.after), c.typed, 100)) got.push_back(t.Path + "=" + t.Digest);
    EXPECT_EQ(got, c.want) << c.name;
  }

  // Many new values (past the few looked up one by one) keep the digests
  // that stood at their paths before.
  Object before_api, after_api;
  for (int i = 0; i < 20; ++i) {
    before_api.Set("k" + std::to_string(i), Value("old"));
    after_api.Set("k" + std::to_string(i), Value(i % 2 ? "new" : "old"));
  }
  Object before, after;
  before.Set("api", Value(std::move(before_api)));
  after.Set("api", Value(std::move(after_api)));
  auto out = UpdateTyped(Value(std::move(before)), Value(std::move(after)), {}, 5);
  ASSERT_EQ(out.size(), 10u);
  EXPECT_EQ(out[0], (TypedValue{"api.k1", "\"new\"", "new", 5, "\"old\""}));
  EXPECT_EQ(out[9], (TypedValue{"api.k19", "\"new\"", "new", 5, "\"old\""}));
}

TEST(UpdateTyped, CapsAtFiveHundredDroppingOldest) {
  Object api;
  std::vector<TypedValue> typed;
  for (int i = 0; i < 501; ++i) {
    std::string k = "k" + std::to_string(i);
    api.Set(k, Value("v"));
    // Values 0 and 1 share the oldest time: the earlier one goes.
    typed.push_back(TypedValue{"api." + k, "\"v\"", "v", i == 0 ? 5 : (i == 1 ? 5 : 10 + i), ""});
  }
  typed[300].At = 6;
  Object island;
  island.Set("api", Value(std::move(api)));
  auto out = UpdateTyped(Value(island), Value(island), typed, 99999);
  ASSERT_EQ(out.size(), 500u);
  EXPECT_EQ(out[0].Path, "api.k1");
  EXPECT_EQ(out[299].Path, "api.k300");
}

TEST(JudgeOutside, Verdicts) {
  Value typed_state = J(R"({"api":{"title":"Mine","body":"long text here","n":1}})");
  std::vector<TypedValue> one = {{"api.title", "\"Mine\"", "Mine", 0, "\"Old\""}};
  Value reverted = J(R"({"api":{"title":"Old","body":"long text here","n":1}})");
  Destruction d = ClassifyDestruction(typed_state, reverted);
  ASSERT_EQ(d.ModifiedAtoms, 1);

  OutsideVerdict recent = JudgeOutside(typed_state, reverted, &d, one, 10 * kMinute);
  EXPECT_TRUE(recent.Fire);
  EXPECT_EQ(recent.Reason, "recent");
  EXPECT_EQ(recent.Gone, one);
  OutsideVerdict late = JudgeOutside(typed_state, reverted, &d, one, 11 * kMinute);
  EXPECT_FALSE(late.Fire);
  EXPECT_EQ(late.Reason, "");
  EXPECT_EQ(late.Gone, one);  // still taken, only not fired on

  // Set to something other than what stood before: not taken.
  Value other = J(R"({"api":{"title":"Third","body":"long text here","n":1}})");
  Destruction d_other = ClassifyDestruction(typed_state, other);
  EXPECT_TRUE(JudgeOutside(typed_state, other, &d_other, one, 1).Gone.empty());

  // Nothing changed, or no record: no verdict at all.
  Destruction same = ClassifyDestruction(typed_state, typed_state);
  EXPECT_EQ(JudgeOutside(typed_state, typed_state, &same, one, 1), OutsideVerdict{});
  EXPECT_EQ(JudgeOutside(typed_state, reverted, nullptr, one, 1), OutsideVerdict{});

  // Unreadable after.
  OutsideVerdict unreadable = JudgeOutside(typed_state, Value(), nullptr, one, 1);
  EXPECT_TRUE(unreadable.Fire);
  EXPECT_EQ(unreadable.Reason, "unreadable");
  EXPECT_TRUE(unreadable.Gone.empty());
  EXPECT_FALSE(JudgeOutside(J(R"({"api":{"a":" "}})"), Value(), nullptr, one, 1).Fire);
}

TEST(JudgeOutside, AllTypedAndEmptied) {
  Value before = J(R"({"api":{"a":"one","b":"two","c":"three","d":"four"}})");
  std::vector<TypedValue> three = {{"api.a", "\"one\"", "one", 0, ""},
                                   {"api.b", "\"two\"", "two", 0, ""},
                                   {"api.c", "\"three\"", "three", 0, ""}};
  Value after = J(R"({"api":{"d":"four"}})");
  Destruction d = ClassifyDestruction(before, after);
  OutsideVerdict v = JudgeOutside(before, after, &d, three, 100 * kMinute);
  EXPECT_TRUE(v.Fire);
  EXPECT_EQ(v.Reason, "all-typed");
  EXPECT_EQ(v.Gone.size(), 3u);
  // With two remembered values the same write does not fire.
  std::vector<TypedValue> two(three.begin(), three.begin() + 2);
  EXPECT_FALSE(JudgeOutside(before, after, &d, two, 100 * kMinute).Fire);

  // No remembered values: 90 per cent emptied fires, 80 does not.
  auto island = [](int n) {
    Object api;
    for (int i = 0; i < n; ++i) api.Set("k" + std::to_string(i), Value("v" + std::to_string(i)));
    Object o;
    o.Set("api", Value(std::move(api)));
    return Value(std::move(o));
  };
  Value ten = island(10), one = island(1), two_left = island(2);
  Destruction d90 = ClassifyDestruction(ten, one), d80 = ClassifyDestruction(ten, two_left);
  OutsideVerdict emptied = JudgeOutside(ten, one, &d90, {}, 0);
  EXPECT_TRUE(emptied.Fire);
  EXPECT_EQ(emptied.Reason, "emptied");
  EXPECT_FALSE(JudgeOutside(ten, two_left, &d80, {}, 0).Fire);
}

TEST(TypedPresence, TextUnderAnotherItemOfTheSameList) {
  std::vector<TypedValue> typed = {{"api.todos[id:1].title", "\"buy milk\"", "buy milk", 0, ""},
                                   {"api.todos[id:1].n", "5", "5", 0, ""}};
  Value moved = J(R"({"api":{"todos":[{"id":9,"title":"buy milk","n":5}]}})");
  auto kept = DropGone(typed, moved);
  ASSERT_EQ(kept.size(), 1u);  // numbers need their exact path
  EXPECT_EQ(kept[0].Path, "api.todos[id:1].title");
}

TEST(PutBack, WritesRememberedValuesIntoACopy) {
  Value source = J(R"({"api":{"title":"Mine","tags":["x","y"],"todos":[{"id":1,"t":"keep"}]}})");
  Value target = J(R"({"api":{"title":"Theirs","tags":["x"],"todos":[{"id":2,"t":"other"}]}})");
  std::vector<TypedValue> typed = {
      {"api.title", "\"Mine\"", "Mine", 0, ""},
      {"api.tags[*]", "\"y\"", "y", 0, ""},
      {"api.todos[id:1].t", "\"keep\"", "keep", 0, ""},  // its item is gone
      {"api.title", "\"Stale\"", "Stale", 0, ""},        // digest no longer matches
      {"api.tags[*]", "\"x\"", "x", 0, ""},              // already there
  };
  PutBackResult r = PutBack(target, typed, source);
  EXPECT_EQ(r.count, 2);
  EXPECT_EQ(r.island, J(R"({"api":{"title":"Mine","tags":["x","y"],"todos":[{"id":2,"t":"other"}]}})"));
  EXPECT_EQ(target, J(R"({"api":{"title":"Theirs","tags":["x"],"todos":[{"id":2,"t":"other"}]}})"));
  // A second put-back of the tag appends nothing more.
  EXPECT_EQ(PutBack(r.island, {typed[1]}, source).count, 0);
  // Into an existing item by id.
  Value t2 = J(R"({"api":{"todos":[{"id":1,"t":""}]}})");
  PutBackResult r2 = PutBack(t2, {typed[2]}, source);
  EXPECT_EQ(r2.count, 1);
  EXPECT_EQ(r2.island, J(R"({"api":{"todos":[{"id":1,"t":"keep"}]}})"));
  // A path ending in a bracket step is never put back.
  EXPECT_EQ(PutBack(t2, {{"api.todos[id:1]", "{}", "", 0, ""}}, source).count, 0);
}

TEST(UnionTyped, KeepsFirstListAndAddsNewOnes) {
  std::vector<TypedValue> x = {{"a", "\"1\"", "1", 1, ""}, {"a", "\"1\"", "1", 2, ""}};
  std::vector<TypedValue> y = {{"a", "\"1\"", "1", 3, ""}, {"b", "\"2\"", "2", 4, ""}, {"b", "\"2\"", "2", 5, ""}};
  EXPECT_EQ(UnionTyped(x, x), x);
  auto u = UnionTyped(x, y);
  ASSERT_EQ(u.size(), 3u);
  EXPECT_EQ(u[2].At, 4);
}

}  // namespace
}  // namespace fernwick::dataguard
