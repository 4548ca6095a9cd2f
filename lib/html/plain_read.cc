// The plain reads of tokenizer.h out of line (plain_read.h gives them in
// line).
#include "lib/html/plain_read.h"

namespace html {

const PlainTag::Attr* PlainTag::Find(std::string_view input, std::string_view attr) const {
  for (size_t i = 0; i < attr_count; i++) {
    const Span n = attrs[i].name;
    if (n.size() != attr.size()) continue;
    // Compared in line: attribute names are short.
    size_t k = 0;
    while (k < attr.size() && input[n.begin + k] == attr[k]) k++;
    if (k == attr.size()) return &attrs[i];
  }
  return nullptr;
}

size_t TextEnd(std::string_view input, size_t at) { return plain_read::TextEnd(input, at); }

bool ReadPlainTag(std::string_view input, size_t at, PlainTag* tag) { return plain_read::ReadPlainTag(input, at, tag); }

void PlainTagToken(const PlainTag& tag, std::string_view input, Token* t) {
  t->type = tag.end_tag ? TokenType::kEndTag : TokenType::kStartTag;
  t->span = tag.span;
  t->name.assign(input.substr(tag.name.begin, tag.name.size()));
  t->self_closing = tag.self_closing;
  t->data.clear();
  t->public_id.clear();
  t->system_id.clear();
  t->has_name = t->has_public_id = t->has_system_id = t->force_quirks = false;
  t->attrs.resize(tag.attr_count);
  for (size_t i = 0; i < tag.attr_count; i++) {
    const PlainTag::Attr& from = tag.attrs[i];
    TokenAttribute& a = t->attrs[i];
    a.name.assign(input.substr(from.name.begin, from.name.size()));
    a.value.clear();
    a.name_span = from.name;
    a.value_span = from.value;
    a.quote = from.quote;
    a.has_value = from.has_value;
    a.duplicate = false;
  }
}

}  // namespace html
