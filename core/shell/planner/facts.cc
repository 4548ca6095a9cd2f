// The special members of Facts, compiled here once instead of in every unit
// that keeps or passes on the facts.
#include "core/shell/planner/facts.h"

namespace fernwick::appcore {

Facts::Facts() = default;
Facts::Facts(const Facts&) = default;
Facts::Facts(Facts&&) noexcept = default;
Facts& Facts::operator=(const Facts&) = default;
Facts& Facts::operator=(Facts&&) noexcept = default;
Facts::~Facts() = default;

}  // namespace fernwick::appcore
