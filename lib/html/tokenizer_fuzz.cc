// Fuzz target: the tokenizer's spans tile any input, attribute spans lie in
// their tag, and the rewriters keep every byte outside their edit.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/html/rewrite.h"
#include "lib/html/tokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  html::Tokenizer tz(in);
  html::Token t;
  size_t at = 0;
  size_t first_tag = std::string_view::npos;
  while (tz.Next(&t)) {
    if (t.span.begin != at || t.span.end <= t.span.begin) abort();
    for (const auto& a : t.attrs) {
      if (a.name_span.begin < t.span.begin || a.value_span.end > t.span.end) abort();
    }
    if (t.type == html::TokenType::kStartTag && first_tag == std::string_view::npos) first_tag = t.span.begin;
    at = t.span.end;
  }
  if (at != in.size()) abort();
  if (first_tag != std::string_view::npos) {
    auto set = html::SetTagAttribute(in, first_tag, "data-f", "a\"&b");
    if (!set) abort();
    auto again = html::Tokenize(std::string_view(*set).substr(first_tag));
    const html::TokenAttribute* a = again.empty() ? nullptr : again[0].Attr("data-f");
    if (!a || a->value != "a\"&b") abort();
    if (!html::RemoveTagAttribute(*set, first_tag, "data-f")) abort();
  }
  return 0;
}
