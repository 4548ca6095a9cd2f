#include "lib/base/scan_parts.h"

#include <algorithm>
#include <array>
#include <optional>

#include "lib/base/beside.h"

namespace base {

size_t ScanInParts(std::string_view text, const ScanSplit& split,
                   const std::function<void(size_t part, std::string_view bytes)>& scan) {
  const size_t parts = std::min(kScanParts, text.size() / std::max<size_t>(split.min_part, 1));
  if (parts < 2) {
    scan(0, text);
    return 1;
  }
  // Where each part begins; part i ends where part i + 1 begins.
  std::array<size_t, kScanParts + 1> begin{};
  for (size_t i = 1; i < parts; ++i) {
    size_t at = text.size() / parts * i;
    if (split.may_begin) {
      for (size_t back = 0; back <= split.back && at - back > begin[i - 1]; ++back) {
        if (split.may_begin(text, at - back)) {
          at -= back;
          break;
        }
      }
    }
    begin[i] = at;
  }
  begin[parts] = text.size();
  auto bytes = [&](size_t i) {
    const size_t end = std::min(text.size(), begin[i + 1] + (i + 1 < parts ? split.overlap : 0));
    return text.substr(begin[i], end - begin[i]);
  };
  {
    std::array<std::optional<Beside>, kScanParts> others;
    for (size_t i = 1; i < parts; ++i) others[i].emplace([&scan, &bytes, i] { scan(i, bytes(i)); });
    scan(0, bytes(0));
  }  // (each waits for its part)
  return parts;
}

}  // namespace base
