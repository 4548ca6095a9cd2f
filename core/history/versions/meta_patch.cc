#include "core/history/versions/meta_patch.h"

#include "core/history/versions/meta.h"
#include "lib/base/stat_info.h"

namespace fernwick::versions::internal {
namespace {

// The block inside which a write in place lands whole, also when the power
// fails: one disk sector.
constexpr size_t kPatchBlock = 512;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::pair<size_t, size_t>> DigitPatch(std::string_view before, std::string_view after) {
  if (before.size() != after.size()) return std::nullopt;
  size_t from = 0;
  while (from < after.size() && before[from] == after[from]) ++from;
  if (from == after.size()) return std::pair<size_t, size_t>{from, from};
  size_t to = after.size();
  while (to > from && before[to - 1] == after[to - 1]) --to;
  if (from / kPatchBlock != (to - 1) / kPatchBlock) return std::nullopt;
  for (size_t i = from; i < to; ++i) {
    if (before[i] != after[i] && (!IsDigit(before[i]) || !IsDigit(after[i]))) return std::nullopt;
  }
  return std::pair<size_t, size_t>{from, to};
}

std::optional<WrittenMeta> MetaAsReplaced(const Folder& dir, std::string text) {
  auto st = dir.Lstat(kMetaFile);
  if (!st || !S_ISREG(st->st_mode) || st->st_size != static_cast<off_t>(text.size())) return std::nullopt;
  return WrittenMeta{std::move(text), *st};
}

std::optional<WrittenMeta> PatchMeta(const Folder& dir, const WrittenMeta& last, std::string text) {
  const auto patch = DigitPatch(last.text, text);
  if (!patch) return std::nullopt;
  const auto [from, to] = *patch;
  auto ours = [seen = base::FileInfoOf(last.st)](const struct stat& st) {
    return base::SameFileStatus(base::FileInfoOf(st), seen);
  };
  if (from == to) {
    auto st = dir.Lstat(kMetaFile);
    if (!st || !S_ISREG(st->st_mode) || !ours(*st)) return std::nullopt;
    return WrittenMeta{std::move(text), *st};
  }
  auto st = dir.Overwrite(kMetaFile, static_cast<int64_t>(from), std::string_view(text).substr(from, to - from), ours);
  if (!st) return std::nullopt;
  return WrittenMeta{std::move(text), *st};
}

}  // namespace fernwick::versions::internal
