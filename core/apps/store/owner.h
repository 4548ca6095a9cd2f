// Whose a document is, and whether a file the person picked is the same
// document as an app's.
#pragma once

#include <string>
#include <vector>

#include "core/apps/store/record.h"
#include "core/trust/tiers/records.h"
#include "lib/base/error.h"

namespace fernwick::pageapps {

// A file the person picked to be an app's document again.
struct Pick {
  std::string path;
  std::string document_id;
  std::string code;  // its code identity
  std::string bookmark, folder_bookmark;  // "" when none was made
  Owner owner;
  std::string mark;  // its download-mark digest
  bool claimed = false;
  std::vector<std::string> reach;
};

struct OwnerDecision {
  Owner owner;
  std::string mark;  // the download-mark digest found ("" when none)
};

// "elsewhere" with the digest for a document carrying a download mark;
// "elsewhere" without one for a document first seen downloaded that was not
// saved here; "yours" otherwise. The error of reading the mark.
base::Result<OwnerDecision> DecideOwner(const std::string& path, const tier::SeenRecord& seen);

// Whether the pick is the app's document: never when it carries a mark
// other than the record's; then when its page id equals the record's, or
// its code identity is one the app accepted.
bool SameFile(const Record& r, const Pick& p);

}  // namespace fernwick::pageapps
