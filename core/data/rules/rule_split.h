// Splitting a text rule into its selector part and its name part.
//
// The name marker is the last "@" outside quoted parts, parentheses and
// square brackets (a backslash makes the next character ordinary). A
// selector part ending in "[*]" carries the all-matches mark, which is taken
// off. A rule ending in "[]" is a list-of-texts rule (checked before any
// splitting by the reader).
#pragma once

#include <string>
#include <string_view>

namespace fernwick::dataapi {

// The byte position of the rule's name marker, or -1.
long RuleAttrIndex(std::string_view rule);

// A rule split at its name marker.
struct SplitRuleResult {
  std::string selector;  // without the all-matches mark
  std::string name;
  bool has_name = false;
  bool all_matches = false;  // the selector ended in "[*]"
};
SplitRuleResult SplitRule(std::string_view rule);

}  // namespace fernwick::dataapi
