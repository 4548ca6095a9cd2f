// The code identity of a page: everything in it that can run, hashed so
// that trust records, grants, signatures and snapshots bind to a page's code
// and not to its content. Text, data, inline styles and classes leave the
// identity unchanged; scripts, event handlers, active elements, script URLs
// and the list of outside scripts change it.
//
// Two forms are kept. The first hashes the code parts in document order
// with fixed rules. The second follows the code list (codelist.json): the
// attribute vocabularies of the page runtime and of Quarl components,
// attributes that scripts reach through `.exec`, tool artifacts in JSON data
// scripts and the outside modules that inline scripts import; it hashes the
// set of distinct parts, so repetition and order do not count.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/trust/code_identity/set.h"
#include "lib/base/error.h"

namespace fernwick::codeset {

// The code identity of a document.
base::Result<Set> Of(std::string_view document);

// The distinct second-form parts of a document, first seen first, as
// readable texts.
base::Result<std::vector<std::string>> PartsV2(std::string_view document);
// "script", "tag" or "attr" for a readable part.
std::string_view PartKind(std::string_view readable);

}  // namespace fernwick::codeset
