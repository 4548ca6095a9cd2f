// For tests: builds a page with the simple tree builder and with the full
// parser; a page the simple builder takes must give the full parser's tree.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "lib/html/parse.h"
#include "lib/html/simple_tree.h"
#include "lib/html/tree_compare.h"

namespace html::testing {

// True when the simple builder took input (and then its tree is checked
// against the full parser's, node by node).
inline bool TakenAndEqual(std::string_view input) {
  std::unique_ptr<Document> simple = BuildSimpleTree(input);
  if (!simple) return false;
  auto full = ParseWithFullParser(input);
  EXPECT_TRUE(full.has_value());
  if (!full) return true;
  EXPECT_EQ(FirstDifference(*simple, **full), "") << "input: " << input;
  return true;
}

}  // namespace html::testing
