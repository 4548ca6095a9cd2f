// Whether a file system journals every change at once: its sync of one file
// commits every change made before it (ext3 and ext4 with their journal,
// XFS). There a folder synced beside a file's sync, once the file's bytes
// are out, shares the file's commit, where one synced ahead of the bytes
// is a commit of its own; elsewhere (ext4 without a journal, among others)
// each sync writes what it names, and the sooner a folder's sync starts the
// sooner it ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace base {

// Whether the file system of device dev (a file's st_dev), which holds path,
// journals every change at once; looked at once per device (at most
// kJournalsKept devices remembered, others looked at each time).
bool JournalsGlobally(uint64_t dev, const std::string& path);
inline constexpr size_t kJournalsKept = 64;

// Tests only: every device answers as given from now on (none: as it is).
void SetJournalsGloballyForTest(std::optional<bool> answer);

}  // namespace base
