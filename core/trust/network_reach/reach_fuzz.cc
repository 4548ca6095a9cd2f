// Fuzz target: the network-reach scanner reads any page: the origins it
// finds are distinct and sorted, the reach holds every scanned origin, and
// the comment strippers never grow their input.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/trust/network_reach/netlimit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view page(reinterpret_cast<const char*>(data), size);
  auto origins = fernwick::netlimit::Scan(page);
  if (!std::is_sorted(origins.begin(), origins.end()) ||
      std::adjacent_find(origins.begin(), origins.end()) != origins.end())
    std::abort();
  auto reach = fernwick::netlimit::Reach(page);
  for (const auto& o : origins)
    if (std::find(reach.begin(), reach.end(), o) == reach.end()) std::abort();
  if (fernwick::netlimit::StripJSComments(page).size() > size) std::abort();
  if (fernwick::netlimit::StripBlockComments(page).size() > size) std::abort();
  (void)fernwick::netlimit::BlockedLocal(page);
  return 0;
}
