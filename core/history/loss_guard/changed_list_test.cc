#include "core/history/loss_guard/changed_list.h"

#include <atomic>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/history/loss_guard/fire_rule.h"
#include "core/history/loss_guard/guard_fixture.h"
#include "core/history/loss_guard/state_store.h"
#include "core/history/loss_guard/test_values.h"

namespace fernwick::dataguard {
namespace {

using dataapi::Value;
using testing::GuardFixture;
using testing::TodoPage;

// The island of a to-do list: {"api": {"title": ..., "todos": items}}.
Value Island(const std::string& items) {
  return J(R"({"api":{"title":"T","todos":)" + items + R"(},"@form":"stored"})");
}

TEST(QuickJudgement, DecidesOnlyWhenNoOtherItemCanPair) {
  const std::string base = R"([{"id":1,"t":"a"},{"id":2,"t":"b"},{"id":3,"t":"c"},{"id":4,"t":"d"}])";
  struct Case {
    const char* name;
    std::string before, after;
    ListSplice splice;
    bool sure;
  };
  const Case cases[] = {
      {"an edit", base, R"([{"id":1,"t":"a"},{"id":2,"t":"b2"},{"id":3,"t":"c"},{"id":4,"t":"d"}])",
       {"todos", 1, 1, 1}, true},
      {"an insertion", base, R"([{"id":1,"t":"a"},{"id":9,"t":"n"},{"id":2,"t":"b"},{"id":3,"t":"c"},{"id":4,"t":"d"}])",
       {"todos", 1, 0, 1}, true},
      {"a wiped text", base, R"([{"id":1,"t":"a"},{"id":2,"t":""},{"id":3,"t":"c"},{"id":4,"t":"d"}])",
       {"todos", 1, 1, 1}, false},
      {"two items taken out", base, R"([{"id":1,"t":"a"},{"id":4,"t":"d"}])", {"todos", 1, 2, 0}, false},
      {"an id shared outside the change", base,
       R"([{"id":1,"t":"a"},{"id":3,"t":"b"},{"id":3,"t":"c"},{"id":4,"t":"d"}])", {"todos", 1, 1, 1}, false},
      {"a removed id that stayed outside",
       R"([{"id":1,"t":"a"},{"id":1,"t":"b"},{"id":3,"t":"c"},{"id":4,"t":"d"}])",
       R"([{"id":1,"t":"a"},{"id":3,"t":"c"},{"id":4,"t":"d"}])", {"todos", 1, 1, 0}, false},
      {"an item without id outside the change", R"([{"t":"a"},{"id":2,"t":"b"},{"id":3,"t":"c"}])",
       R"([{"t":"a"},{"id":2,"t":"b2"},{"id":3,"t":"c"}])", {"todos", 1, 1, 1}, false},
      {"an item list inside an item outside the change",
       R"([{"id":1,"sub":[{"id":1},{"id":1}]},{"id":2,"t":"b"}])", R"([{"id":1,"sub":[{"id":1},{"id":1}]},{"id":2,"t":"x"}])",
       {"todos", 1, 1, 1}, false},
      {"a change that does not fit", base, base, {"todos", 3, 2, 2}, false},
  };
  for (const Case& c : cases) {
    const Value before = Island(c.before), after = Island(c.after);
    ListFacts facts(SplicedList(after, "todos")->list());
    bool fuzzy = true;
    EXPECT_EQ(SurelyDestroysNothing(before, after, c.splice, facts, &fuzzy), c.sure) << c.name;
    EXPECT_FALSE(fuzzy) << c.name;
  }
}

TEST(QuickJudgement, FactsMoveOnWithEachChange) {
  const Value before = Island(R"([{"id":1},{"id":2},{"t":"x"}])");
  const Value after = Island(R"([{"id":1},{"id":1},{"id":5,"s":[{"a":1}]},{"t":"x"}])");
  ListFacts facts(SplicedList(before, "todos")->list());
  facts.Apply(SplicedList(before, "todos")->list(), SplicedList(after, "todos")->list(), ListSplice{"todos", 1, 1, 2});
  ListFacts fresh(SplicedList(after, "todos")->list());
  for (const ListFacts* f : {&facts, &fresh}) {
    EXPECT_EQ(f->Count("id:1"), 2u);
    EXPECT_EQ(f->Count("id:2"), 0u);
    EXPECT_EQ(f->Duplicates(), 1u);
    EXPECT_EQ(f->WithoutID(), 1u);
    EXPECT_EQ(f->Nested(), 1u);
  }
}

TEST(QuickJudgement, AWholeReadSharesTheUnchangedItems) {
  struct Case {
    const char* before;
    const char* after;
    size_t at, removed, added;
  };
  const Case cases[] = {
      {R"([{"id":1},{"id":2},{"id":3},{"id":4}])", R"([{"id":1},{"id":9},{"id":3},{"id":4}])", 1, 1, 1},
      {R"([{"id":1},{"id":2}])", R"([{"id":1},{"id":2},{"id":3}])", 2, 0, 1},
      {R"([{"id":1},{"id":1}])", R"([{"id":1}])", 1, 1, 0},
      {R"([])", R"([{"id":1}])", 0, 0, 1},
  };
  for (const Case& c : cases) {
    const Value before = Island(c.before);
    Value after = Island(c.after);
    auto s = ShareUnchanged(before, after, "todos");
    ASSERT_TRUE(s.has_value()) << c.after;
    EXPECT_EQ(s->at, c.at) << c.after;
    EXPECT_EQ(s->removed, c.removed) << c.after;
    EXPECT_EQ(s->added, c.added) << c.after;
    const dataapi::List& a = SplicedList(after, "todos")->list();
    const dataapi::List& b = SplicedList(before, "todos")->list();
    for (size_t i = 0; i < a.size(); ++i) {
      if (i >= s->at && i < s->at + s->added) continue;  // a changed item
      const Value& earlier = b[i < s->at ? i : i - s->added + s->removed];
      EXPECT_TRUE(a[i].SharesWith(earlier)) << c.after << " item " << i;
    }
  }
  Value no_list = J(R"({"api":{"title":"T"},"@form":"stored"})");
  EXPECT_FALSE(ShareUnchanged(Island("[]"), no_list, "todos").has_value());
}

// The page extractor, seen through a wrapper that may turn off reading a
// page from an earlier one, and counts the pages read that way.
class Wrapped : public Extractor {
 public:
  explicit Wrapped(bool changes) : changes_(changes) {}
  bool CanRestore(std::string_view page, const Value& island) const override { return ext_.CanRestore(page, island); }
  base::Result<std::optional<Value>> Extract(std::string_view page) const override { return ext_.Extract(page); }
  base::Result<std::string> Restore(std::string_view page, const Value& island) const override {
    return ext_.Restore(page, island);
  }
  RecordedIsland ExtractRecorded(std::string_view page) const override {
    if (!changes_) return RecordedIsland{Extract(page), nullptr};
    return ext_.ExtractRecorded(page);
  }
  std::optional<ChangedIsland> ExtractChanged(const dataapi::ListRecord& record, std::string_view before,
                                              const Value& before_island, std::string_view page) const override {
    auto got = ext_.ExtractChanged(record, before, before_island, page);
    if (got) ++changed;
    return got;
  }
  mutable std::atomic<int> changed{0};

 private:
  IslandExtractor ext_;
  bool changes_;
};

// The state with what differs between two guards by chance (event ids) taken out.
std::string Comparable(State st) {
  if (st.Pending) st.Pending->ID.clear();
  return EncodeState(st).value_or("<unwritable>");
}

// Two guards, one reading saves from the saves before them and judging them
// from the changed items where it can, one reading and comparing every page
// whole, see the same saves: they must answer and keep the same.
TEST(QuickJudgement, AgreesWithTheWholeComparisonSaveForSave) {
  auto counting = std::make_shared<Wrapped>(true);
  GuardFixture quick(counting);
  GuardFixture whole(std::make_shared<Wrapped>(false));
  std::mt19937 rng(20261217);
  std::vector<std::pair<int, std::string>> items;
  for (int i = 0; i < 40; ++i) items.emplace_back(i, "task " + std::to_string(i));
  int next_id = 100;
  std::string page = TodoPage("Board", items);
  for (GuardFixture* g : {&quick, &whole}) g->Observe(g->Obs("p", page, std::nullopt, kUIGestured));
  const char* words[] = {"milk", "bread", "", "  ", "task", "call the bank", "x"};
  for (int step = 0; step < 300; ++step) {
    std::string title = "Board";
    const size_t at = rng() % items.size();
    switch (rng() % 9) {
      case 0:
      case 1:
      case 2:
      case 3:  // an edit
        items[at].second = words[rng() % std::size(words)] + std::string(rng() % 2 ? " more" : "");
        break;
      case 4:  // a new item, now and then with an id the list has
        items.insert(items.begin() + static_cast<ptrdiff_t>(at),
                     {rng() % 20 == 0 ? items[rng() % items.size()].first : next_id++, "new"});
        break;
      case 5:  // one or more items taken out
        items.erase(items.begin() + static_cast<ptrdiff_t>(at),
                    items.begin() + static_cast<ptrdiff_t>(std::min(items.size(), at + 1 + rng() % 3)));
        break;
      case 6:  // two items swapped
        if (at + 1 < items.size()) std::swap(items[at], items[at + 1]);
        break;
      case 7:  // the title, outside the list
        title = "Board " + std::to_string(step);
        break;
      default:  // an item loses its text
        items[at].second.clear();
        break;
    }
    // Now and then the list starts over (ids that came twice go with it).
    if (items.size() < 5 || step % 60 == 59) {
      items.clear();
      for (int k = 0; k < 30; ++k) items.emplace_back(next_id++, "refill");
    }
    const std::string next = TodoPage(title, items);
    const unsigned pick = rng() % 12;
    const std::string_view prov = pick == 0 ? kUIBackground : pick == 1 ? kExternal : kUIGestured;
    std::optional<ClientEvent> events[2];
    int k = 0;
    for (GuardFixture* g : {&quick, &whole}) events[k++] = g->Observe(g->Obs("p", next, page, prov));
    ASSERT_EQ(events[0].has_value(), events[1].has_value()) << "step " << step;
    ASSERT_EQ(Comparable(quick.Read("p")), Comparable(whole.Read("p"))) << "step " << step;
    if (quick.Read("p").Pending && rng() % 4 != 0) {
      for (GuardFixture* g : {&quick, &whole}) {
        auto r = g->guard.Resolve("p", g->Path("p"), "", kChoiceDismiss, next, nullptr);
        ASSERT_TRUE(r.has_value()) << r.error().message();
      }
    }
    page = next;
  }
  EXPECT_GT(counting->changed.load(), 150);
}

}  // namespace
}  // namespace fernwick::dataguard
