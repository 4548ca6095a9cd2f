#include "core/served/guard/derived.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/served/commits/commit_fixture.h"
#include "core/served/commits/page_data.h"
#include "core/history/loss_guard/destruction.h"
#include "core/served/guard/records.h"

namespace fernwick::servedguard {
namespace {

using commits::testing::ListPage;

std::vector<std::string> Items(int n, const std::string& edited = "", int at = -1) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(i == at ? edited : "item " + std::to_string(i));
  return out;
}

// Saves one after another, each read from the one before by the lanes'
// reader: every answer made from the earlier island equals the whole one.
TEST(DerivedMemo, AnswersEqualThoseFromTheWholeIslands) {
  const std::vector<std::string> pages = {
      ListPage("T", Items(40)),
      ListPage("T", Items(40, "typed", 3)),
      ListPage("T", Items(40, "typed more", 3)),
      ListPage("T", Items(41, "typed more", 3)),   // one added at the end
      ListPage("T", Items(39, "typed more", 3)),   // two taken out
      ListPage("T", Items(39, "<b>&amp;</b>", 20)),
      ListPage("Title", Items(39)),                // outside the list: read whole
      ListPage("Title", Items(39, "again", 0)),
  };
  commits::PageDataReader reader;
  DerivedMemo memo;
  IslandPtr base;
  std::string base_data;
  std::vector<dataguard::TypedValue> typed, typed_whole;
  int quick = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(i);
    IslandPtr island = reader.Read("site::page.html", pages[i]);
    ASSERT_TRUE(island->v);
    const auto whole = NewGuardBaseline(island->v, 7);
    ASSERT_TRUE(whole);
    auto made = memo.BaselineOf(island, base, base_data, 7);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->Data, whole->Data);
    EXPECT_EQ(made->Hash, whole->Hash);
    // Made ahead, it is handed out once with the time set; then made anew.
    memo.PrepareBaseline(island, base, base_data);
    for (int64_t at : {9, 11}) {
      auto again = memo.BaselineOf(island, nullptr, "", at);
      ASSERT_TRUE(again);
      EXPECT_EQ(again->Data, whole->Data);
      EXPECT_EQ(again->Hash, whole->Hash);
      EXPECT_EQ(again->At, at);
    }
    if (base) {
      if (auto change = memo.ChangeFrom(island, base)) {
        bool fuzzy = false;
        if (dataguard::SurelyDestroysNothing(*base->v, *island->v, change->splice, *change->facts, &fuzzy)) {
          ++quick;
          EXPECT_FALSE(dataguard::ClassifyDestruction(*base->v, *island->v).AnyDestruction);
        }
      }
      auto before = memo.LeavesOf(base);
      auto after = memo.LeavesOf(island);
      typed = dataguard::UpdateTyped(*base->v, *island->v, typed, 1000 + i, before.get(), after.get());
      typed_whole = dataguard::UpdateTyped(*base->v, *island->v, typed_whole, 1000 + i);
      EXPECT_EQ(typed, typed_whole);
    }
    base = island;
    base_data = made->Data;
  }
  EXPECT_GT(quick, 0);
  EXPECT_FALSE(typed.empty());
}

TEST(DerivedMemo, AChangeIsOnlyFromTheIslandItWasReadFrom) {
  commits::PageDataReader reader;
  DerivedMemo memo;
  IslandPtr first = reader.Read("k", ListPage("T", Items(20)));
  IslandPtr second = reader.Read("k", ListPage("T", Items(20, "x", 5)));
  IslandPtr third = reader.Read("k", ListPage("T", Items(20, "y", 5)));
  ASSERT_TRUE(second->splice);
  EXPECT_TRUE(memo.ChangeFrom(second, first));
  EXPECT_FALSE(memo.ChangeFrom(third, first));
  EXPECT_FALSE(memo.ChangeFrom(first, second));
}

}  // namespace
}  // namespace fernwick::servedguard
