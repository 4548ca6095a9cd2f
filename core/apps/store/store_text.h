// The text of "installed-v2.json", put together from the text of each
// record, so that a change of one record encodes only that record again.
// The bytes are those of jsonkeep::Write of the whole file: top-level keys
// sorted, two-space indentation, one final line feed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/apps/store/record.h"
#include "core/shared/json_extras/record_extra.h"
#include "lib/base/error.h"

namespace fernwick::pageapps {

// One record as it stands in the file's "apps" list.
base::Result<std::string> RecordText(const Record& r);

// The whole file of the records (their RecordText, in store order) with the
// kept top-level keys.
base::Result<std::string> StoreText(const std::vector<std::string_view>& records, const jsonkeep::Extra& extra);

}  // namespace fernwick::pageapps
