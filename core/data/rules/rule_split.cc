#include "core/data/rules/rule_split.h"

namespace fernwick::dataapi {

long RuleAttrIndex(std::string_view rule) {
  long last = -1;
  char quote = 0;
  int depth = 0;
  for (size_t i = 0; i < rule.size(); i++) {
    char c = rule[i];
    if (c == '\\') {
      i++;
      continue;
    }
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    switch (c) {
      case '"':
      case '\'':
        quote = c;
        break;
      case '(':
      case '[':
        depth++;
        break;
      case ')':
      case ']':
        if (depth > 0) depth--;
        break;
      case '@':
        if (depth == 0) last = static_cast<long>(i);
        break;
      default:
        break;
    }
  }
  return last;
}

SplitRuleResult SplitRule(std::string_view rule) {
  SplitRuleResult r;
  long at = RuleAttrIndex(rule);
  std::string_view sel = rule;
  if (at >= 0) {
    sel = rule.substr(0, static_cast<size_t>(at));
    r.name = std::string(rule.substr(static_cast<size_t>(at) + 1));
    r.has_name = true;
  }
  if (sel.ends_with("[*]")) {
    sel.remove_suffix(3);
    r.all_matches = true;
  }
  r.selector = std::string(sel);
  return r;
}

}  // namespace fernwick::dataapi
