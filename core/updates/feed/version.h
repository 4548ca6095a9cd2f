// Release versions: X.Y.Z, three runs of decimal digits. Versions compare
// part by part as numbers, a missing or unreadable part counting as 0, so
// 2.3 equals 2.3.0 and 1.10.0 is above 1.9.0.
#pragma once

#include <string_view>

namespace fernwick::update {

bool IsStrictVersion(std::string_view v);
// 1, 0 or -1 as a is above, equal to or below b.
int CompareVersions(std::string_view a, std::string_view b);

}  // namespace fernwick::update
