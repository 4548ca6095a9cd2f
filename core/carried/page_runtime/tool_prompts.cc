#include "core/carried/page_runtime/tool_prompts.h"

#include "lib/base/strings.h"

namespace fernwick::wispruntime {

std::optional<std::string> PageToolPromptsIn(const Table& table, const Tree& tree) {
  std::string parts[2];
  int i = 0;
  for (std::string_view name : {"tool-generation/system.md", "tool-generation/context.md"}) {
    auto file = AssetIn(table, tree, table.selected, name);
    if (!file) return std::nullopt;
    parts[i] = std::string(base::TrimSpace(file->bytes));
    if (parts[i++].empty()) return std::nullopt;
  }
  return parts[0] + "\n\n" + parts[1] + "\n";
}

std::optional<std::string> ReadPageToolPrompts() { return PageToolPromptsIn(Builtin(), FS()); }

}  // namespace fernwick::wispruntime
