#include "core/served/commits/side_compare.h"

#include <array>
#include <optional>

#include "core/served/commits/commit_host.h"
#include "lib/base/beside.h"

namespace fernwick::commits {

bool HoldsSideBySide(const base::OpenedFile& file, std::string_view expected) {
  if (expected.size() < kLargePageBytes) return file.Holds(expected);
  const size_t part = expected.size() / kCompareParts;
  std::array<bool, kCompareParts> same{};
  {
    // Parts 1.. on side tasks, part 0 here; the last takes the rest.
    std::array<std::optional<base::Beside>, kCompareParts> others;
    for (size_t i = 1; i < kCompareParts; ++i) {
      const size_t from = i * part;
      const size_t length = i + 1 == kCompareParts ? expected.size() - from : part;
      others[i].emplace([&file, &same, expected, from, length, i] {
        same[i] = file.HoldsAt(expected.substr(from, length), from);
      });
    }
    same[0] = file.HoldsAt(expected.substr(0, part), 0);
  }
  for (bool s : same)
    if (!s) return false;
  return file.EndsAt(expected.size());
}

}  // namespace fernwick::commits
