#include "core/data/rules/place_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace fernwick::dataapi {
namespace {

// A list of the given positions, each with an element of doc.
PlaceList ListOf(html::Document* doc, const std::vector<uint32_t>& positions) {
  PlaceList list;
  for (uint32_t p : positions) list.Add(p, doc->CreateElement("b"));
  return list;
}

size_t LowerBound(const std::vector<uint32_t>& v, uint32_t key) {
  return static_cast<size_t>(std::lower_bound(v.begin(), v.end(), key) - v.begin());
}

// Every seek answers as a binary search of the whole list does, whatever
// the cursor stood at before: keys in order, in reverse, far jumps both
// ways, keys before and past every entry, and an empty list.
TEST(PlaceListTest, SeeksAnswerAsABinarySearchFromAnyCursor) {
  std::vector<uint32_t> positions;
  for (uint32_t p = 3; p < 3000; p += 1 + p % 7) positions.push_back(p);
  std::vector<uint32_t> ascending, descending, jumps;
  for (uint32_t k = 0; k < 3005; ++k) ascending.push_back(k);
  descending.assign(ascending.rbegin(), ascending.rend());
  for (uint32_t k = 0; k < 40; ++k) jumps.push_back(k % 2 == 0 ? k : 3004 - k);
  std::vector<uint32_t> shuffled = ascending;
  std::mt19937 rng(7);
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  struct Case {
    const char* name;
    std::vector<uint32_t> list;
    std::vector<uint32_t> keys;
  };
  const Case cases[] = {
      {"ascending", positions, ascending},  {"descending", positions, descending},
      {"jumps", positions, jumps},          {"shuffled", positions, shuffled},
      {"one entry", {10}, {0, 10, 11, 10, 9, 100}},
      {"empty", {}, {0, 5, 0}},
  };
  html::Document doc;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlaceList list = ListOf(&doc, c.list);
    for (uint32_t key : c.keys) {
      // Both cursors, interleaved, each left where its last seek ended.
      for (PlaceList::Cursor which : {PlaceList::kStart, PlaceList::kEnd}) {
        const size_t at = list.Seek(key, which);
        ASSERT_EQ(at, LowerBound(c.list, key)) << "key " << key;
        if (at < list.size()) {
          ASSERT_GE(list.pos(at), key);
        }
      }
    }
  }
}

// A cleared list holds nothing and seeks from the front again.
TEST(PlaceListTest, ClearedListStartsOver) {
  html::Document doc;
  PlaceList list = ListOf(&doc, {1, 5, 9, 13});
  EXPECT_EQ(list.Seek(13, PlaceList::kStart), 3u);
  list.clear();
  EXPECT_EQ(list.Seek(13, PlaceList::kStart), 0u);
  list.Add(2, doc.CreateElement("i"));
  list.Add(4, doc.CreateElement("i"));
  EXPECT_EQ(list.Seek(3, PlaceList::kStart), 1u);
  EXPECT_EQ(list.Seek(0, PlaceList::kEnd), 0u);
  EXPECT_TRUE(list.node(1)->IsHtml("i"));
}

}  // namespace
}  // namespace fernwick::dataapi
