// Byte-level rewriting of HTML source: change one start tag's attribute, or
// replace spans, and leave every other byte exactly as it was. The tag is
// found by the byte offset where it begins (a token span from the tokenizer,
// or Node::start_tag() of a parsed element).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"
#include "lib/html/tokenizer.h"

namespace html {

// One replacement: the bytes of span become text.
struct Edit {
  Span span;
  std::string text;
};

// The input with every edit applied. Edits may come in any order; two edits
// that overlap (or one outside the input) are an error. An insertion is an
// edit with an empty span.
base::Result<std::string> ApplyEdits(std::string_view input, std::vector<Edit> edits);

// The input with the span replaced by text. REQUIRES: span lies in input.
std::string ReplaceSpan(std::string_view input, Span span, std::string_view text);

// The edit that gives the start tag at tag_begin the attribute name="value":
// the value of its first attribute of that name is replaced (written in double
// quotes, escaped), or the attribute is added after the last one.
base::Result<Edit> SetAttributeEdit(std::string_view input, size_t tag_begin, std::string_view name,
                                    std::string_view value);
// The input with that edit applied.
base::Result<std::string> SetTagAttribute(std::string_view input, size_t tag_begin, std::string_view name,
                                          std::string_view value);

// The edits that take every attribute of that name (with the white space
// before it) out of the start tag at tag_begin; none when it has no such
// attribute. Every other byte stays as it was, and the tag reads as before
// apart from the attribute: where the neighbours would run together (an
// unquoted value and a following "/", a name and a following name, a "/"
// and the closing ">") one white space byte is kept or a space written.
base::Result<std::vector<Edit>> RemoveAttributeEdits(std::string_view input, size_t tag_begin, std::string_view name);
// The input with those edits applied.
base::Result<std::string> RemoveTagAttribute(std::string_view input, size_t tag_begin, std::string_view name);

// True when name can be written as an attribute name.
bool IsValidAttributeName(std::string_view name);

}  // namespace html
