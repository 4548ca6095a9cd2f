#include "core/history/versions/meta_patch.h"

#include "core/history/versions/meta.h"
#include "lib/base/digit_patch.h"
#include "lib/base/stat_info.h"

namespace fernwick::versions::internal {
std::optional<WrittenMeta> MetaAsReplaced(const Folder& dir, std::string text) {
  auto st = dir.Lstat(kMetaFile);
  if (!st || !S_ISREG(st->st_mode) || st->st_size != static_cast<off_t>(text.size())) return std::nullopt;
  return WrittenMeta{std::move(text), *st};
}

std::optional<WrittenMeta> PatchMeta(const Folder& dir, const WrittenMeta& last, std::string text) {
  const auto patch = base::DigitPatch(last.text, text, base::PatchDigits::kDecimal);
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
