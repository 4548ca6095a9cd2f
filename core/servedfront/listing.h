// Folder listings of a served folder: the entries of a folder (folders and
// regular files, by name) and the listing page that shows them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::servedfront {

struct ListingEntry {
  std::string name;
  bool is_dir = false;
};

// The folder's folders and regular files sorted by name; links, devices,
// pipes and sockets are left out.
base::Result<std::vector<ListingEntry>> ReadListingEntries(const std::string& folder);

// The listing page of a folder at rel (relative to the served folder, empty
// for its root): the listing stylesheet, a link up, one link per entry.
std::string RenderDirListing(std::string_view rel, const std::vector<ListingEntry>& entries);

}  // namespace fernwick::servedfront
