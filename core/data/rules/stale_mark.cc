#include "core/data/rules/stale_mark.h"

#include "lib/html/tokenizer.h"

namespace fernwick::dataapi {

StaleMarkPlace StaleMarkAt(std::string_view page) {
  html::Tokenizer tok(page);
  html::Token t;
  long after_head = -1;
  while (tok.Next(&t)) {
    bool start = t.type == html::TokenType::kStartTag;
    bool end = t.type == html::TokenType::kEndTag;
    if (!start && !end) continue;
    if (t.name == "head") {
      if (end) return StaleMarkPlace{static_cast<long>(t.span.begin), false};
      if (after_head < 0) after_head = static_cast<long>(t.span.end);
    } else if (t.name == "body" && start) {
      if (after_head >= 0) return StaleMarkPlace{after_head, false};
      return StaleMarkPlace{static_cast<long>(t.span.begin), true};
    }
  }
  return StaleMarkPlace{after_head, false};
}

std::string WithStaleMark(std::string_view page) {
  if (page.find(kStaleMark) != std::string_view::npos) return std::string(page);
  StaleMarkPlace at = StaleMarkAt(page);
  if (at.offset < 0) return std::string(page);
  std::string insert = at.make_head ? "<head>" + std::string(kStaleMark) + "</head>" : std::string(kStaleMark);
  std::string out(page.substr(0, static_cast<size_t>(at.offset)));
  out += insert;
  out.append(page.substr(static_cast<size_t>(at.offset)));
  return out;
}

}  // namespace fernwick::dataapi
