#include "core/served/answers/written_marks.h"

namespace fernwick::servedfront {

std::optional<commits::PageMarks> MarksAfterEdits(const commits::PageMarks& before, std::string_view after,
                                                  const std::vector<dataapi::SpliceEdit>& edits) {
  if (before.addresses || before.region || before.stylesheet || before.banner) return std::nullopt;
  const auto stretches = dataapi::AroundEdits(after, edits, commits::MarksReach() - 1);
  if (!stretches) return std::nullopt;
  commits::PageMarks out{false, false, false, false};
  for (std::string_view stretch : *stretches) {
    const commits::PageMarks near = commits::MarksOf(stretch);
    out.addresses = out.addresses || near.addresses;
    out.region = out.region || near.region;
    out.stylesheet = out.stylesheet || near.stylesheet;
    out.banner = out.banner || near.banner;
  }
  return out;
}

}  // namespace fernwick::servedfront
