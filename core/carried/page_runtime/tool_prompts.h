// The page-tool system prompt that ships with the carried page runtime:
// tool-generation/system.md and tool-generation/context.md of the selected
// release, each trimmed, joined by two line feeds and ended by one.
#pragma once

#include <optional>
#include <string>

#include "core/carried/page_runtime/asset_tree.h"
#include "core/carried/page_runtime/releases.h"

namespace fernwick::wispruntime {

// None when either file is missing or empty after trimming. Read afresh on
// every call.
std::optional<std::string> ReadPageToolPrompts();
// The same from any table and tree.
std::optional<std::string> PageToolPromptsIn(const Table& table, const Tree& tree);

}  // namespace fernwick::wispruntime
