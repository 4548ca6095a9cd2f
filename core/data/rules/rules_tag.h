// Finding a page's rules tag: the first `script` element whose
// data-rules-name words hold the token (outside no-data regions, cms-template
// elements and template contents), whose data-rules-version is exactly "1"
// or "2", and whose trimmed text is rules in strict JSON or the relaxed
// syntax (relaxed_rules.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/data/rules/document.h"
#include "core/data/values/value.h"
#include "lib/base/error.h"
#include "lib/html/dom.h"

namespace fernwick::dataapi {

// The token under which the data interface reads a page's data.
inline constexpr std::string_view kApiRulesToken = "api";
// The attribute that says which rules language version a tag speaks.
inline constexpr std::string_view kRulesVersionAttr = "data-rules-version";

// A page's rules tag.
struct RulesTag {
  Value rules;
  html::Node* node = nullptr;  // the script element
  std::string version;         // "1" or "2"
};

// True when token matches ^[a-zA-Z0-9_-]+$.
bool ValidRulesToken(std::string_view token);

// The rules tag for token, or nullopt when the page has none. Fails with
// InvalidRulesToken, UnknownRulesVersion, a selector error or the rules
// reader's RulesParseError.
base::Result<std::optional<RulesTag>> FindRulesIn(Document& doc, std::string_view token);

}  // namespace fernwick::dataapi
