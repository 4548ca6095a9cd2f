#include "core/served/storage/write_kinds.h"

#include <utility>

namespace fernwick::served {

std::optional<WriteKind> WriteKindOf(std::string_view kind) {
  static constexpr std::pair<std::string_view, WriteKind> kKinds[] = {
      {"browser-save", {"save", "save"}},
      {"data-api", {"save", "api"}},
      {"restore", {"replace", ""}},
      {"guard-restore", {"replace", ""}},
      {"sync-download", {"exact", ""}},
      {"external-rebase", {"external-rebase", ""}},
      {"workspace", {"", ""}},
      {"create", {"create", ""}},
  };
  for (const auto& [name, k] : kKinds)
    if (name == kind) return k;
  return std::nullopt;
}

std::optional<StructureKind> StructureKindOf(std::string_view kind) {
  static constexpr std::pair<std::string_view, StructureKind> kKinds[] = {
      {"move", {false, false, true, true, false}},
      {"trash", {true, false, true, true, false}},
      {"duplicate", {false, true, false, true, false}},
      {"sync-move", {false, false, true, true, false}},
      {"sync-trash", {true, false, true, false, true}},
  };
  for (const auto& [name, k] : kKinds)
    if (name == kind) return k;
  return std::nullopt;
}

}  // namespace fernwick::served
