#include "core/apps/declaration/declaration.h"

#include <algorithm>

namespace fernwick::pageapps {

bool WindowSpec::Set() const {
  if (none) return false;
  return width > 0 || height > 0 || min_width > 0 || min_height > 0 || resizable.has_value();
}

std::vector<std::string> Declaration::Powers() const {
  std::vector<std::string> out;
  for (std::string_view power : kKnownPowers) {
    if (Lists(power)) out.emplace_back(power);
  }
  for (const std::string& p : can) {
    if (p.starts_with(kServicePowerPrefix)) out.push_back(p);
  }
  return out;
}

bool Declaration::Lists(std::string_view power) const { return std::find(can.begin(), can.end(), power) != can.end(); }

}  // namespace fernwick::pageapps
