#include "lib/html/walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/html/parse.h"

namespace html {
namespace {

// What a walk met: an element's tag, else the node's text.
std::string WalkMet(const Node* n) { return n->is_element() ? n->tag() : n->data(); }

// The same walk done by recursion, which is plain to read (and deep enough
// here for the stack); with left, each node gone below is noted again as
// "/" + its tag once the walk is past it.
void RecursiveWalk(const Node* n, size_t level, size_t depth, const std::string& skip, const std::string& stop,
                   bool left, std::vector<std::string>* out, bool* stopped) {
  for (const Node* c = n->first_child(); c != nullptr && !*stopped; c = c->next_sibling()) {
    out->push_back(WalkMet(c));
    if (WalkMet(c) == stop) {
      *stopped = true;
      return;
    }
    if (WalkMet(c) != skip && level < depth && c->first_child() != nullptr) {
      RecursiveWalk(c, level + 1, depth, skip, stop, left, out, stopped);
      if (left && !*stopped) out->push_back("/" + WalkMet(c));
    }
  }
}

// Walks below the body of page and compares what it met (and, walking there
// and back, what it left) with the recursion, for each depth, skipped tag
// and stopping node of the cases.
TEST(WalkBelow, MeetsAndLeavesWhatARecursiveWalkDoes) {
  // A list nested 100 deep (deeper than the walk keeps in place), with
  // siblings after each level's list, so that the way back up resumes at
  // every level; a deep run that ends the page; and a flat page.
  std::string deep, tail;
  for (int i = 0; i < 100; ++i) deep += "<ul><li>t" + std::to_string(i);
  for (int i = 99; i >= 0; --i) deep += "</li><li>after" + std::to_string(i) + "</li></ul>";
  for (int i = 0; i < 70; ++i) tail += "<div>";
  tail += "end";
  const std::string pages[] = {deep, "<p>a<b>b</b></p>" + tail, "<p>one</p><p>two</p><i>three</i>"};
  struct Case {
    size_t depth;
    std::string skip, stop;
  };
  const Case cases[] = {
      {SIZE_MAX, "", ""}, {1, "", ""}, {2, "", ""}, {40, "", ""},   {SIZE_MAX, "li", ""},
      {SIZE_MAX, "b", ""}, {SIZE_MAX, "", "after50"}, {SIZE_MAX, "", "end"}, {3, "p", "three"}, {0, "", ""},
  };
  for (const std::string& page : pages) {
    auto doc = Parse("<!DOCTYPE html><body>" + page);
    ASSERT_TRUE(doc.has_value());
    const Node* body = (*doc)->body();
    ASSERT_NE(body, nullptr);
    for (const Case& c : cases) {
      SCOPED_TRACE(page.substr(0, 30) + " depth " + std::to_string(c.depth) + " skip " + c.skip + " stop " + c.stop);
      auto visit = [&](std::vector<std::string>* got) {
        return [&c, got](const Node* n) {
          got->push_back(WalkMet(n));
          if (WalkMet(n) == c.stop) return WalkStep::kStop;
          return WalkMet(n) == c.skip ? WalkStep::kSkip : WalkStep::kEnter;
        };
      };
      std::vector<std::string> want, got, want_back, got_back;
      bool stopped = false;
      if (c.depth > 0) RecursiveWalk(body, 1, c.depth, c.skip, c.stop, false, &want, &stopped);
      WalkBelow(body, visit(&got), c.depth);
      EXPECT_EQ(got, want);
      stopped = false;
      if (c.depth > 0) RecursiveWalk(body, 1, c.depth, c.skip, c.stop, true, &want_back, &stopped);
      WalkBelowAndBack(
          body, visit(&got_back), [&](const Node* n) { got_back.push_back("/" + WalkMet(n)); }, c.depth);
      EXPECT_EQ(got_back, want_back);
    }
  }
}

}  // namespace
}  // namespace html
