// The content-only write policy: what a data write may change.
//
// A data write may change texts, ordinary attribute values, form state and
// CSS custom properties, never anything that runs, loads or bookkeeps. The
// policy is the compiled-in write-policy.json, decoded once (LoadWritePolicy)
// and shared read-only. Each check answers "" when the write is allowed, or
// the reason it is refused. Besides the policy's own lists, an attribute the
// page's code identity counts as code (the code list of core/trust/code_identity, and on a
// given page its Quarl scopes and `.exec` names: codeset::Scope) and any
// attribute value that is a script URL are refused, whatever the attribute.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::dataapi {

// Limits on values written into CSS custom properties.
struct CustomPropertyLimits {
  int64_t MaxLength = 0;
  std::vector<std::string> RefusedCharacters;
  std::vector<std::string> RefusedFunctions;
};

// The decoded policy.
struct WritePolicy {
  std::vector<std::string> RefusedRuleForms;
  std::vector<std::string> RefusedTargets;
  std::vector<std::string> RefusedAttributes;
  std::vector<std::string> RefusedAttributePrefixes;
  std::vector<std::string> URLAttributes;
  std::vector<std::string> RefusedSchemes;
  CustomPropertyLimits CustomPropertyValues;
};

// The compiled-in policy text.
extern const std::string_view kWritePolicyJSON;

// Decodes the policy text; fails "dataapi: write-policy.json is not valid
// JSON: <cause>".
base::Result<WritePolicy> DecodeWritePolicy(std::string_view text);
// The compiled-in policy, decoded on first use (a broken build aborts).
const WritePolicy& LoadWritePolicy();

// "" when the attribute may be set to value (or removed when value is
// nullptr), else the reason. page_code: the page counts this attribute as
// code on its element (codeset::Scope::CodeAttr); the code list's own names
// are refused whatever it says.
std::string CheckAttribute(std::string_view name, const std::string* value, const WritePolicy& policy,
                           bool page_code = false);
// "" when value may be written into a custom property, else the reason.
std::string CheckCustomPropertyValue(std::string_view value, const WritePolicy& policy);
// "" or why the value's quotes, brackets or characters are not acceptable.
std::string UnbalancedReason(std::string_view value);
// The URL's scheme in lower case, or "" when it has none.
std::string URLScheme(std::string_view url);
// The text as a compact JSON string.
std::string JsonQuote(std::string_view text);

}  // namespace fernwick::dataapi
