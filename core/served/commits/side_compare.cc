#include "core/served/commits/side_compare.h"

#include <array>

#include "core/served/commits/commit_host.h"
#include "lib/base/scan_parts.h"

namespace fernwick::commits {

bool HoldsSideBySide(const base::OpenedFile& file, std::string_view expected) {
  if (expected.size() < kLargePageBytes) return file.Holds(expected);
  base::ScanSplit split;
  split.min_part = kLargePageBytes / kCompareParts;
  std::array<bool, kCompareParts> same{};
  const size_t parts = base::ScanInParts(expected, split, [&](size_t i, std::string_view bytes) {
    same[i] = file.HoldsAt(bytes, static_cast<size_t>(bytes.data() - expected.data()));
  });
  for (size_t i = 0; i < parts; ++i)
    if (!same[i]) return false;
  return file.EndsAt(expected.size());
}

}  // namespace fernwick::commits
