#include "lib/html/rewrite.h"

#include <algorithm>

#include "lib/html/render.h"

namespace html {
namespace {

bool IsWs(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The start tag at tag_begin, with spans counted from the input's start.
base::Result<Token> StartTagAt(std::string_view input, size_t tag_begin) {
  if (tag_begin >= input.size()) return base::Failf("html: offset {} is past the end of the input", tag_begin);
  Tokenizer tz(input.substr(tag_begin));
  Token t;
  if (!tz.Next(&t) || t.type != TokenType::kStartTag) {
    return base::Fail(fmt::format("html: no start tag begins at offset {}", tag_begin), base::kInvalid);
  }
  auto shift = [&](Span& s) {
    s.begin += tag_begin;
    s.end += tag_begin;
  };
  shift(t.span);
  for (auto& a : t.attrs) {
    shift(a.name_span);
    shift(a.value_span);
  }
  return t;
}

// Where an attribute's bytes end (after its value and closing quote).
size_t AttrEnd(const TokenAttribute& a) {
  if (!a.has_value) return a.name_span.end;
  return a.value_span.end + (a.quote ? 1 : 0);
}

}  // namespace

bool IsValidAttributeName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (IsWs(c) || c == '/' || c == '>' || c == '=' || c == '"' || c == '\'' || c == '<' || c == '\0' ||
        (c >= 'A' && c <= 'Z')) {
      return false;
    }
  }
  return true;
}

base::Result<std::string> ApplyEdits(std::string_view input, std::vector<Edit> edits) {
  std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.span.begin < b.span.begin; });
  std::string out;
  size_t at = 0;
  for (const Edit& e : edits) {
    if (e.span.begin > e.span.end || e.span.end > input.size()) {
      return base::Failf("html: edit [{}, {}) lies outside the input of {} bytes", e.span.begin, e.span.end,
                         input.size());
    }
    if (e.span.begin < at) return base::Failf("html: edits overlap at offset {}", e.span.begin);
    out.append(input.substr(at, e.span.begin - at));
    out.append(e.text);
    at = e.span.end;
  }
  out.append(input.substr(at));
  return out;
}

std::string ReplaceSpan(std::string_view input, Span span, std::string_view text) {
  std::string out;
  out.reserve(input.size() - span.size() + text.size());
  out.append(input.substr(0, span.begin));
  out.append(text);
  out.append(input.substr(span.end));
  return out;
}

base::Result<Edit> SetAttributeEdit(std::string_view input, size_t tag_begin, std::string_view name,
                                    std::string_view value) {
  if (!IsValidAttributeName(name)) return base::Failf("html: \"{}\" is not a valid attribute name", name);
  Token t = TRY(StartTagAt(input, tag_begin));
  std::string quoted(1, '"');
  quoted.append(EscapeAttribute(value));
  quoted.push_back('"');
  for (const TokenAttribute& a : t.attrs) {
    if (a.name != name) continue;
    if (!a.has_value) return Edit{{a.name_span.end, a.name_span.end}, std::string(1, '=').append(quoted)};
    size_t begin = a.value_span.begin - (a.quote ? 1 : 0);
    // "a=>" has an empty value and no value bytes: the quotes go after "=".
    return Edit{{begin, AttrEnd(a)}, quoted};
  }
  // Added before the tag's "/>" or ">". After a last attribute written as
  // "b=" with no value, the new bytes would become that value: "" closes it.
  size_t at = t.span.end - (t.self_closing ? 2 : 1);
  std::string text;
  if (!t.attrs.empty()) {
    const TokenAttribute& last = t.attrs.back();
    if (last.has_value && last.quote == 0 && last.value_span.size() == 0) text.append("\"\"");
  }
  text.push_back(' ');
  text.append(name);
  text.push_back('=');
  text.append(quoted);
  return Edit{{at, at}, text};
}

base::Result<std::string> SetTagAttribute(std::string_view input, size_t tag_begin, std::string_view name,
                                          std::string_view value) {
  Edit e = TRY(SetAttributeEdit(input, tag_begin, name, value));
  return ReplaceSpan(input, e.span, e.text);
}

base::Result<std::vector<Edit>> RemoveAttributeEdits(std::string_view input, size_t tag_begin, std::string_view name) {
  Token t = TRY(StartTagAt(input, tag_begin));
  size_t name_end = t.span.begin + 1;
  while (name_end < t.span.end && !IsWs(input[name_end]) && input[name_end] != '/' && input[name_end] != '>') name_end++;
  std::vector<Edit> edits;
  for (size_t i = 0; i < t.attrs.size(); i++) {
    if (t.attrs[i].name != name) continue;
    // A run of such attributes, with only white space and "/" between them,
    // goes as one edit: what matters is what ends up next to what.
    size_t j = i;
    while (j + 1 < t.attrs.size() && t.attrs[j + 1].name == name) j++;
    const TokenAttribute* prev = i > 0 ? &t.attrs[i - 1] : nullptr;
    size_t prev_end = prev ? AttrEnd(*prev) : name_end;
    size_t name_begin = t.attrs[i].name_span.begin;
    size_t begin = name_begin;
    while (begin > prev_end && IsWs(input[begin - 1])) begin--;
    size_t end = AttrEnd(t.attrs[j]);
    char next = end < input.size() ? input[end] : '>';
    // Joined, the bytes before and after must still read as they did: "/"
    // then ">" would make the tag self-closing; a tag name, bare name or
    // unquoted value right before the next bytes would take them in (a "/"
    // only extends an unquoted value).
    bool unquoted_value = prev && prev->has_value && prev->quote == 0;
    bool quoted_value = prev && prev->has_value && prev->quote != 0;
    bool separate = false;
    if (next == '>') {
      separate = input[begin - 1] == '/';
    } else if (!IsWs(next) && begin == prev_end && !quoted_value) {
      separate = next != '/' || unquoted_value;
    }
    // After a bare name, even white space does not keep a following "=..."
    // (an attribute whose name begins with "=") from becoming its value: a
    // "/" in between does.
    size_t after = end;
    while (after < input.size() && IsWs(input[after])) after++;
    bool slash = prev && !prev->has_value && after < input.size() && input[after] == '=';
    std::string text;
    if (separate || slash) {
      if (begin < name_begin) {
        begin++;  // keep the first white space byte as it was
      } else {
        text = " ";
      }
    }
    if (slash) text += "/";
    edits.push_back(Edit{{begin, end}, text});
    i = j;
  }
  return edits;
}

base::Result<std::string> RemoveTagAttribute(std::string_view input, size_t tag_begin, std::string_view name) {
  return ApplyEdits(input, TRY(RemoveAttributeEdits(input, tag_begin, name)));
}

}  // namespace html
