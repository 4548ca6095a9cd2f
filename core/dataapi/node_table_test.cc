#include "core/dataapi/node_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

namespace fernwick::dataapi {
namespace {

// Nodes of one document, allocated side by side as a parse allocates them.
std::vector<html::Node*> MakeNodes(html::Document* doc, int n) {
  std::vector<html::Node*> nodes;
  for (int i = 0; i < n; ++i) nodes.push_back(doc->CreateElement("li"));
  return nodes;
}

// A fixed-seed run of notes, lookups and clears against a node-based map:
// the table answers every lookup as the map does, across growth from empty,
// from a reserve too small and from a reserve large enough, and after clears.
TEST(NodeTableTest, AnswersAsAMapThroughGrowthAndClears) {
  struct Case {
    const char* name;
    size_t reserve;  // 0: none
  };
  const Case cases[] = {{"no reserve", 0}, {"reserve too small", 5}, {"reserve enough", 3000}};
  html::Document doc;
  const std::vector<html::Node*> nodes = MakeNodes(&doc, 3000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeTable<uint32_t> table;
    std::unordered_map<const html::Node*, uint32_t> want;
    if (c.reserve != 0) table.Reserve(c.reserve);
    std::mt19937 rng(75);
    for (int step = 0; step < 40000; ++step) {
      const html::Node* n = nodes[rng() % nodes.size()];
      const uint32_t op = rng() % 1000;
      if (op < 500) {
        const uint32_t v = rng();
        table[n] = v;
        want[n] = v;
      } else if (op < 999) {
        const uint32_t* got = table.Find(n);
        auto it = want.find(n);
        ASSERT_EQ(got != nullptr, it != want.end()) << "step " << step;
        if (got != nullptr) ASSERT_EQ(*got, it->second) << "step " << step;
      } else {
        table.clear();
        want.clear();
      }
      ASSERT_EQ(table.size(), want.size());
    }
    // Every node, noted or not, once more at the end.
    for (const html::Node* n : nodes) {
      const uint32_t* got = table.Find(n);
      ASSERT_EQ(got != nullptr, want.contains(n));
      if (got != nullptr) EXPECT_EQ(*got, want[n]);
    }
  }
}

// operator[] notes a value-initialized entry once, and a note made before
// growth is still found after it.
TEST(NodeTableTest, NewEntriesStartEmptyAndSurviveGrowth) {
  html::Document doc;
  const std::vector<html::Node*> nodes = MakeNodes(&doc, 100);
  NodeTable<std::pair<uint64_t, bool>> table;
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(table.Find(nodes[0]), nullptr);
  table[nodes[0]] = {7, true};
  for (size_t i = 1; i < nodes.size(); ++i) {
    EXPECT_EQ(table[nodes[i]], (std::pair<uint64_t, bool>{0, false}));
  }
  EXPECT_EQ(table.size(), nodes.size());
  ASSERT_NE(table.Find(nodes[0]), nullptr);
  EXPECT_EQ(*table.Find(nodes[0]), (std::pair<uint64_t, bool>{7, true}));
  table.clear();
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(table.Find(nodes[0]), nullptr);
  // The same node noted again after a clear starts anew.
  EXPECT_EQ(table[nodes[0]], (std::pair<uint64_t, bool>{0, false}));
}

}  // namespace
}  // namespace fernwick::dataapi
