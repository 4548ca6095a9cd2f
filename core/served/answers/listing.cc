#include "core/served/answers/listing.h"

#include <fmt/format.h>

#include "lib/base/file_util.h"

namespace fernwick::servedfront {

base::Result<std::vector<ListingEntry>> ReadListingEntries(const std::string& folder) {
  auto listed = base::ListDirInfo(folder);
  if (!listed) return base::FailWrap(fmt::format("servedfront: list {}", folder), std::move(listed.error()));
  std::vector<ListingEntry> out;
  for (base::DirEntryInfo& e : *listed) {
    if (e.info.is_dir || e.info.is_regular) out.push_back({std::move(e.name), e.info.is_dir});
  }
  return out;
}

}  // namespace fernwick::servedfront
