// Compares a large file with the bytes it should hold in parts side by
// side: a save reads its page back (the version it linked, what its swap
// took out) while the caller waits, and one pass over several MiB is most
// of that wait.
#pragma once

#include <string_view>

#include "lib/base/opened_file.h"
#include "lib/base/scan_parts.h"

namespace fernwick::commits {

// Whether file holds exactly expected; one of at least kLargePageBytes is
// compared in kCompareParts parts at once (base::ScanInParts).
inline constexpr size_t kCompareParts = base::kScanParts;
bool HoldsSideBySide(const base::OpenedFile& file, std::string_view expected);

}  // namespace fernwick::commits
