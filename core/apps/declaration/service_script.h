// The code of an app's background service: the texts of the page's
// `<script type="text/x-wisp-service">` blocks (found as the declaration
// block is, app_blocks.h), joined in document order by line feeds; and the
// service code hash by which a running service notices that its code
// changed:
//   SHA-256(HashV2 of the page's code set, 0, service code, 0,
//           CompactJson of the provided service)
// in lower-case hexadecimal.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fernwick::pageapps {

inline constexpr std::string_view kServiceType = "text/x-wisp-service";

// The page's service code, or none: no block, a block with a "src"
// attribute anywhere, or code that is only white space.
std::optional<std::string> ExtractServiceScript(std::string_view page);

// The service code hash of a page that declares a windowless service and
// holds service code and a code identity; "" for any other page.
std::string ServiceCodeHash(std::string_view page);

}  // namespace fernwick::pageapps
