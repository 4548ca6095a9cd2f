#include "core/data/rules/find.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/data/rules/document.h"

namespace fernwick::dataapi {
namespace {

// n items, each with three elements before its name.
std::string FindItems(int n) {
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
    auto doc = ParseBytes(FindItems(3000));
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
      if (round == 2) { EXPECT_LE(finder.visited() - before, rows.size()); }
    }
    auto all = finder.All(rows[7], "b");
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), 1u);
  }
}

// A page of nested and side-by-side items with hidden regions among them
// (unless `hiding` is false: the same elements without the attributes that
// hide them): an item holding a no-data region, a template, a rules tag, and
// items inside each other.
std::string Mixed(int n, bool hiding = true) {
  std::string page = "<!DOCTYPE html><body><script type=application/json data-rules-name=api>{}</script><ul>";
  for (int i = 0; i < n; i++) {
    page += "<li class=" + std::string(i % 3 ? "x" : "y") + "><b>" + std::to_string(i) + "</b>";
    if (i % 7 == 0) page += hiding ? "<span no-data><b>hidden</b><i>h</i></span>" : "<span><b>shown</b><i>h</i></span>";
    if (i % 11 == 0) page += hiding ? "<div cms-template><b>template</b></div>" : "<div><b>template</b></div>";
    if (i % 5 == 0) page += "<i>" + std::to_string(i) + "</i>";
    if (i % 4 == 0) page += "<ul>";  // the next items nest inside this one
    if (i % 4 == 3) page += "</ul></li><li><b>side</b></li></ul><ul>";
    else if (i % 4 != 0) page += "</li>";
  }
  return page + "</ul></body>";
}

// However a search is answered (walking, or from lists of matches kept
// once the searches have looked at as many nodes as the page has), each
// answer is the one a new finder gives for that context alone.
void AnswersEqualFreshSearches(const std::string& page) {
  auto doc = ParseBytes(page);
  ASSERT_TRUE(doc.has_value());
  std::vector<html::Node*> contexts = Rows(*doc);
  ASSERT_GT(contexts.size(), 1200u);
  contexts.push_back(doc->Root());
  const char* selectors[] = {
      "b",        "li b",      "i",          "b:first",    "b:last",         "b:eq(1)",    "b:eq(-2)",
      "b:nth(x)", "li:first",  "b:first, i:last", "li > b", ".x b",  "li:not(.x) i", ":scope > b",
      ":scope > ul > li",      ":scope b",   ":scope > b:first", "b:contains(1)", "span b"};
  for (FindOptions options : {FindOptions{.fixed_tree = true}, FindOptions{.told_of_changes = true}}) {
    Finder kept(options);
    for (int round = 0; round < 3; round++) {
      size_t fresh_looks = 0;
      const size_t kept_before = kept.visited();
      for (const char* sel : selectors) {
        for (html::Node* ctx : contexts) {
          Finder fresh;
          auto want = fresh.All(ctx, sel);
          fresh_looks += fresh.visited();
          auto got = kept.All(ctx, sel);
          ASSERT_EQ(want.has_value(), got.has_value()) << sel;
          if (!want) continue;
          ASSERT_EQ(*got, *want) << sel << " round " << round;
          auto first = kept.First(ctx, sel);
          ASSERT_TRUE(first.has_value());
          ASSERT_EQ(*first, want->empty() ? nullptr : (*want)[0]) << sel;
        }
      }
      // Once the lists are made, the kept finder looks at far fewer nodes.
      if (round == 2) { EXPECT_LT((kept.visited() - kept_before) * 2, fresh_looks); }
    }
  }
}

TEST(Finder, AnswersFromListsOfMatchesEqualFreshSearches) {
  for (bool hiding : {true, false}) {
    SCOPED_TRACE(hiding ? "page with hidden regions" : "page without hidden regions");
    AnswersEqualFreshSearches(Mixed(1200, hiding));
  }
}

// On a page where nothing hid anything when the finder listed its matches,
// a region made hidden afterwards hides its matches from picks by position
// once the finder is told, as from a fresh finder.
TEST(Finder, PicksHideARegionMadeHiddenAfterTheirListsWereMade) {
  auto doc = ParseBytes(Mixed(1200, false));
  ASSERT_TRUE(doc.has_value());
  std::vector<html::Node*> rows = Rows(*doc);
  const char* selectors[] = {"b:first", "b:last", "b:eq(1)", "b:first, i:last"};
  Finder kept(FindOptions{.told_of_changes = true});
  for (int round = 0; round < 2; round++) {
    for (const char* sel : selectors) {
      for (html::Node* row : rows) ASSERT_TRUE(kept.All(row, sel).has_value());
    }
  }
  // Every item's first b goes into a no-data region.
  for (html::Node* row : rows) {
    html::Node* b = row->first_element_child();
    ASSERT_TRUE(b != nullptr && b->IsHtml("b"));
    html::Node* region = doc->Tree().CreateElement("span");
    region->SetAttribute("no-data", "");
    row->InsertBefore(region, b);
    region->AppendChild(b);
  }
  kept.TreeChanged();
  for (int round = 0; round < 3; round++) {
    for (const char* sel : selectors) {
      for (html::Node* row : rows) {
        Finder fresh;
        auto want = fresh.All(row, sel);
        auto got = kept.All(row, sel);
        ASSERT_TRUE(want.has_value() && got.has_value()) << sel;
        ASSERT_EQ(*got, *want) << sel << " round " << round;
      }
    }
  }
  // The hidden bs are never picked.
  for (html::Node* row : rows) {
    auto first = kept.First(row, "b:first");
    ASSERT_TRUE(first.has_value());
    if (*first != nullptr) { EXPECT_FALSE((*first)->parent()->HasAttribute("no-data")); }
  }
}

// Selectors that keep one match by its position share one list per
// matcher, and a search of every match from the page's root makes its list
// as it numbers the page: whichever selector made a list, a change the
// finder is told of reaches every selector answered from it.
TEST(Finder, SharedListsAndTheRootsListFollowChangesTheyAreToldOf) {
  struct Case {
    const char* made_by;  // searched below every row (or from the root) first
    bool from_root;
    std::vector<const char*> asked;  // after the change
  };
  const Case cases[] = {
      {"b:first", false, {"b:last", "b:eq(1)", "b:first", "b:first, b:last"}},
      {"b:last", false, {"b:first", "b:eq(-2)", "b:last"}},
      {"b:first, i:last", false, {"i:first", "b:last", "i:last"}},
      {"b", true, {"b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.made_by);
    auto doc = ParseBytes(FindItems(2000));
    ASSERT_TRUE(doc.has_value());
    std::vector<html::Node*> rows = Rows(*doc);
    Finder kept(FindOptions{.told_of_changes = true});
    for (int round = 0; round < 2; round++) {
      if (c.from_root) {
        ASSERT_TRUE(kept.All(doc->Root(), c.made_by).has_value());
        continue;
      }
      for (html::Node* row : rows) ASSERT_TRUE(kept.All(row, c.made_by).has_value());
    }
    for (const char* sel : c.asked) {
      for (html::Node* row : rows) ASSERT_TRUE(kept.All(row, sel).has_value());
    }
    // A b put first in every third row, every fifth row's b taken out and
    // an i put last in every seventh row.
    for (size_t k = 0; k < rows.size(); k++) {
      if (k % 3 == 0) {
        html::Node* b = doc->Tree().CreateElement("b");
        b->AppendChild(doc->Tree().CreateText("new " + std::to_string(k)));
        rows[k]->PrependChild(b);
      }
      if (k % 5 == 0) rows[k]->last_element_child()->Remove();
      if (k % 7 == 0) rows[k]->AppendChild(doc->Tree().CreateElement("i"));
    }
    kept.MatchesChanged();
    // A search from the root numbers the changed page again.
    ASSERT_TRUE(kept.All(doc->Root(), "li").has_value());
    std::vector<html::Node*> contexts = rows;
    contexts.push_back(doc->Root());
    for (const char* sel : c.asked) {
      for (html::Node* ctx : contexts) {
        Finder fresh;
        auto want = fresh.All(ctx, sel);
        auto got = kept.All(ctx, sel);
        ASSERT_TRUE(want.has_value() && got.has_value()) << sel;
        ASSERT_EQ(*got, *want) << sel;
      }
    }
  }
}

// Contexts taken out of document order (the lists' searches go on from
// where the last one ended) get the answers of a fresh finder.
TEST(Finder, ContextsOutOfOrderGetFreshAnswers) {
  auto doc = ParseBytes(Mixed(1200));
  ASSERT_TRUE(doc.has_value());
  std::vector<html::Node*> contexts = Rows(*doc);
  std::vector<html::Node*> backward(contexts.rbegin(), contexts.rend());
  std::vector<html::Node*> shuffled = contexts;
  std::mt19937 rng(11);
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  for (const auto* order : {&backward, &shuffled}) {
    Finder kept(FindOptions{.fixed_tree = true});
    for (int round = 0; round < 2; round++) {
      for (const char* sel : {"b", "i", "b:first", "b:last", "i:eq(-1)", "b:first, i:last"}) {
        for (html::Node* ctx : *order) {
          Finder fresh;
          auto want = fresh.All(ctx, sel);
          auto got = kept.All(ctx, sel);
          ASSERT_TRUE(want.has_value() && got.has_value()) << sel;
          ASSERT_EQ(*got, *want) << sel << " round " << round;
        }
      }
    }
  }
}

// A writer's finder is told of its changes: what it answers afterwards
// holds the elements put in since.
TEST(Finder, ChangesTheFinderIsToldOfCount) {
  auto doc = ParseBytes(FindItems(3000));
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
