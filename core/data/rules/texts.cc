#include "core/data/rules/texts.h"

#include "lib/base/utf8.h"
#include "lib/html/walk.h"

namespace fernwick::dataapi {

namespace {

// True for the white space that separates the words of an attribute value.
bool IsWordSpace(char32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0;
}

// True when the white-space separated words of value hold word.
bool HasWord(std::string_view value, std::string_view word) {
  size_t i = 0;
  while (i < value.size()) {
    while (i < value.size()) {
      base::DecodedRune r = base::DecodeRune(value.substr(i));
      if (!IsWordSpace(r.rune)) break;
      i += r.size;
    }
    size_t start = i;
    while (i < value.size()) {
      base::DecodedRune r = base::DecodeRune(value.substr(i));
      if (IsWordSpace(r.rune)) break;
      i += r.size;
    }
    if (value.substr(start, i - start) == word) return true;
  }
  return false;
}

void AppendText(const html::Node* n, bool skip_no_data, std::string* out) {
  html::WalkBelow(n, [&](const html::Node* c) {
    if (c->type() == html::NodeType::kText) out->append(c->data());
    return c->is_element() && !(skip_no_data && IsNoData(c)) ? html::WalkStep::kEnter : html::WalkStep::kSkip;
  });
}

}  // namespace

bool IsJSSpace(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  switch (c) {
    case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view TrimJSRight(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    unsigned char b = static_cast<unsigned char>(text[end - 1]);
    if (b < 0x80) {
      if (!IsJSSpace(b)) break;
      end--;
      continue;
    }
    size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) start--;
    base::DecodedRune r = base::DecodeRune(text.substr(start, end - start));
    if (r.size != end - start || !IsJSSpace(r.rune)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view TrimJS(std::string_view text) { return TrimJSRight(TrimJSLeft(text)); }

std::string_view TrimJSLeft(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[start]);
    if (b < 0x80) {
      if (!IsJSSpace(b)) break;
      start++;
      continue;
    }
    base::DecodedRune r = base::DecodeRune(text.substr(start));
    if (r.size == 1 || !IsJSSpace(r.rune)) break;
    start += r.size;
  }
  return text.substr(start);
}

bool IsNoData(const html::Node* node) {
  if (node == nullptr || !node->is_element()) return false;
  for (const html::Attribute& a : node->attributes()) {
    if (a.key == "no-data" || a.key == "editor-ui") return true;
    if (a.key == "wisp" && (HasWord(a.value, "no-data") || HasWord(a.value, "editor-ui"))) return true;
  }
  return false;
}

bool HasNoDataDescendant(const html::Node* n) { return html::AnyBelow(n, IsNoData); }

std::string TextContent(const html::Node* n) {
  if (n->type() == html::NodeType::kText) return n->data();
  std::string out;
  AppendText(n, false, &out);
  return out;
}

std::string ContentText(const html::Node* n) {
  if (n->type() == html::NodeType::kText) return n->data();
  if (IsNoData(n)) return {};
  std::string out;
  AppendText(n, true, &out);
  return out;
}

std::string TrimmedText(const html::Node* n) {
  // Most read elements hold one text node: trimmed without a copy first.
  const html::Node* only = n->is_element() ? n->first_child() : nullptr;
  if (only != nullptr && only->next_sibling() == nullptr && only->type() == html::NodeType::kText && !IsNoData(n)) {
    return std::string(TrimJS(only->data()));
  }
  std::string text = ContentText(n);
  std::string_view t = TrimJS(text);
  if (t.size() == text.size()) return text;
  return std::string(t);
}

std::vector<html::Node*> AdapterChildren(const html::Node* n) {
  std::vector<html::Node*> out;
  if (n == nullptr || !n->is_element()) return out;
  for (html::Node* c = n->first_child(); c != nullptr; c = c->next_sibling()) {
    if (c->is_element() && !IsNoData(c)) out.push_back(c);
  }
  return out;
}

}  // namespace fernwick::dataapi
