#include "core/dataapi/find.h"

#include <string>

#include <gtest/gtest.h>

#include "core/dataapi/document.h"

namespace fernwick::dataapi {
namespace {

// n items, each with three elements before its name.
std::string Items(int n) {
  std::string page = "<!DOCTYPE html><body><ul>";
  for (int i = 0; i < n; i++) page += "<li><i></i><i></i><i></i><b>" + std::to_string(i) + "</b></li>";
  return page + "</ul></body>";
}

std::vector<html::Node*> Rows(Document& doc) {
  auto rows = Find(doc.Root(), "li");
  EXPECT_TRUE(rows.has_value());
  return rows.value_or(std::vector<html::Node*>{});
}

// A selector searched below many contexts is answered from one list of its
// matches: a round of searches then costs a few looks per context, and each
// context still gets its own match.
TEST(Finder, RepeatedSearchesAreAnsweredFromTheirMatches) {
  for (FindOptions options : {FindOptions{.fixed_tree = true}, FindOptions{.told_of_changes = true}}) {
    auto doc = ParseBytes(Items(3000));
    ASSERT_TRUE(doc.has_value());
    std::vector<html::Node*> rows = Rows(*doc);
    ASSERT_EQ(rows.size(), 3000u);
    Finder finder(options);
    for (int round = 0; round < 3; round++) {
      const size_t before = finder.visited();
      for (size_t k = 0; k < rows.size(); k++) {
        auto b = finder.First(rows[k], "b");
        ASSERT_TRUE(b.has_value() && *b != nullptr);
        ASSERT_EQ((*b)->TextContent(), std::to_string(k));
      }
      // The last round looks once per context.
      if (round == 2) EXPECT_LE(finder.visited() - before, rows.size());
    }
    auto all = finder.All(rows[7], "b");
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), 1u);
  }
}

// A writer's finder is told of its changes: what it answers afterwards
// holds the elements put in since.
TEST(Finder, ChangesTheFinderIsToldOfCount) {
  auto doc = ParseBytes(Items(3000));
  ASSERT_TRUE(doc.has_value());
  std::vector<html::Node*> rows = Rows(*doc);
  Finder finder(FindOptions{.told_of_changes = true});
  for (int round = 0; round < 3; round++) {
    for (html::Node* row : rows) ASSERT_TRUE(finder.First(row, "b").has_value());
  }
  html::Node* added = doc->Tree().CreateElement("b");
  added->AppendChild(doc->Tree().CreateText("new"));
  rows[5]->PrependChild(added);
  finder.MatchesChanged();
  auto b = finder.First(rows[5], "b");
  ASSERT_TRUE(b.has_value() && *b != nullptr);
  EXPECT_EQ((*b)->TextContent(), "new");
  auto all = finder.All(rows[5], "b");
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->size(), 2u);

  // An item moved into a no-data region is hidden once the finder is told.
  html::Node* region = doc->Tree().CreateElement("div");
  region->SetAttribute("no-data", "");
  rows[9]->parent()->InsertBefore(region, rows[9]);
  region->AppendChild(rows[9]);
  ASSERT_TRUE(finder.First(rows[9], "b").has_value());
  finder.TreeChanged();
  b = finder.First(rows[9], "b");
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(*b, nullptr);
  b = finder.First(rows[10], "b");
  ASSERT_TRUE(b.has_value() && *b != nullptr);
  EXPECT_EQ((*b)->TextContent(), "10");
}

}  // namespace
}  // namespace fernwick::dataapi
