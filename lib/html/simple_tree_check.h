// For tests: builds a page with the simple tree builder and with the full
// parser; a page the simple builder takes must give the full parser's tree,
// and a lean build of it the same elements.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/html/dom.h"
#include "lib/html/parse.h"
#include "lib/html/simple_tree.h"
#include "lib/html/tokenizer.h"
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

// The whole tree without its comments and without the text of elements other
// than raw-text ones: what a lean build makes.
inline void StripToLean(Document* doc) {
  std::vector<Node*> drop;
  for (Node* n = doc->root(); n != nullptr; n = NextInTree(n, doc->root())) {
    bool raw_parent = n->parent() != nullptr && n->parent()->is_element() && IsRawTextElement(n->parent()->tag());
    if (n->type() == NodeType::kComment || (n->type() == NodeType::kText && !raw_parent)) drop.push_back(n);
  }
  for (Node* n : drop) n->Remove();
}

// A lean build is taken exactly when the whole build is, and then holds the
// whole tree's elements, attributes and raw text, spans included.
inline void LeanMatchesWhole(std::string_view input) {
  std::unique_ptr<Document> whole = BuildSimpleTree(input);
  std::unique_ptr<Document> lean = BuildSimpleTree(input, nullptr, true);
  ASSERT_EQ(lean == nullptr, whole == nullptr) << "input: " << input;
  if (!lean) return;
  StripToLean(whole.get());
  EXPECT_EQ(FirstDifference(*lean, *whole), "") << "input: " << input;
}

}  // namespace html::testing
