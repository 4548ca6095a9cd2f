// The entries of a folder that a served folder lists (folders and regular
// files, by name); the page itself is core/served/listing's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/served/listing/listing_page.h"
#include "lib/base/error.h"

namespace fernwick::servedfront {

using servedlisting::ListingEntry;

// The folder's folders and regular files sorted by name; links, devices,
// pipes and sockets are left out.
base::Result<std::vector<ListingEntry>> ReadListingEntries(const std::string& folder);

}  // namespace fernwick::servedfront
