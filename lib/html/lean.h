// Parsing for readers of elements, attributes and the text of raw-text
// elements (script, style, title, textarea, ...) alone, such as the readers
// of a page's code: a plain page's tree (simple_tree.h) is built without its
// comments and without any other text, which spares most of the nodes of a
// typical page; any other page's tree is Parse's, whole.
#pragma once

#include <memory>
#include <string_view>

#include "lib/base/error.h"
#include "lib/html/dom.h"

namespace html {

base::Result<std::unique_ptr<Document>> ParseLean(std::string_view input);

}  // namespace html
