// Reading a page's declaration. A page declares an app when it holds
// exactly one declaration block (app_blocks.h tells where it is looked
// for) whose text, trimmed, is a JSON object of at most 16,384 bytes that
// reads as a Declaration; then:
//   - each window size outside 200 to 4,000 becomes 0;
//   - `can` keeps the known powers once each; an app without a window
//     ignores the powers it cannot use (listed once); "ai" and "app" are
//     dropped, and so is "data" for an app without a window; an app with a
//     window keeps valid service powers; every other entry is ignored (a
//     repeat listed again);
//   - an app with a window loses `provides`; an app without one declares
//     an app only when `provides` passes CheckService (service_check.h).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "core/apps/declaration/declaration.h"

namespace fernwick::pageapps {

inline constexpr std::string_view kDeclarationType = "text/x-wisp-app";
inline constexpr size_t kMaxDeclarationBytes = 16'384;

// The page's declaration, or none when the page declares no app (whatever
// the reason: it never fails otherwise).
std::optional<Declaration> ParseDeclaration(std::string_view page);

// The declaration of one block's text, as ParseDeclaration decodes it.
std::optional<Declaration> DecodeDeclaration(std::string_view block);

}  // namespace fernwick::pageapps
