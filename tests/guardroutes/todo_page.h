// The page the data-loss tests save up and down: a to-do list whose items
// the page's data rules read.
#pragma once

#include <string>

namespace fernwick::testing {

inline const std::string kTodoRules =
    R"(<script type="application/json" data-rules-name="api" data-rules-version="1">)"
    R"({"todos": ["#todos li", {"id": "@data-id", "text": "."}]}</script>)";

// The page with items 1..n.
inline std::string Todos(int n) {
  std::string items;
  for (int i = 1; i <= n; ++i) items += "<li data-id=\"" + std::to_string(i) + "\">todo " + std::to_string(i) + "</li>";
  return "<!DOCTYPE html><html><head><title>t</title>" + kTodoRules + "</head><body><ul id=\"todos\">" + items +
         "</ul></body></html>";
}

}  // namespace fernwick::testing
