#include "core/servedfront/written_marks.h"

#include <algorithm>

namespace fernwick::servedfront {

std::optional<commits::PageMarks> MarksAfterEdits(const commits::PageMarks& before, std::string_view after,
                                                  const std::vector<dataapi::SpliceEdit>& edits) {
  if (before.addresses || before.region || before.stylesheet || before.banner) return std::nullopt;
  const size_t reach = commits::MarksReach() - 1;
  commits::PageMarks out{false, false, false, false};
  // (Each edit's text stands in after where its range began, moved by what
  // the edits before it added or took away.)
  long long moved = 0;
  for (const dataapi::SpliceEdit& e : edits) {
    const long long at = static_cast<long long>(e.start) + moved;
    if (at < 0 || static_cast<size_t>(at) > after.size()) return std::nullopt;
    const size_t from = static_cast<size_t>(at) > reach ? static_cast<size_t>(at) - reach : 0;
    const size_t to = std::min(after.size(), static_cast<size_t>(at) + e.text.size() + reach);
    const commits::PageMarks near = commits::MarksOf(after.substr(from, to - from));
    out.addresses = out.addresses || near.addresses;
    out.region = out.region || near.region;
    out.stylesheet = out.stylesheet || near.stylesheet;
    out.banner = out.banner || near.banner;
    moved += static_cast<long long>(e.text.size()) - static_cast<long long>(e.end - e.start);
  }
  return out;
}

}  // namespace fernwick::servedfront
