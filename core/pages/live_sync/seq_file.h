// The high water of live-sync frame numbers: the file ".livesync-seq" in
// the version store's folder holds one decimal number (no line feed) above
// every number handed out so far, so numbers keep rising across restarts
// even when the clock goes back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace fernwick::livesync {

inline constexpr const char* kSeqFileName = ".livesync-seq";

// The number in the file; none when path is empty, the file cannot be read,
// its trimmed text is not a base-10 signed 64-bit number, or it is not
// positive.
std::optional<int64_t> ReadSeqHighWater(const std::string& path);

// Replaces the file with value (folder made 0700, written whole, synced,
// renamed into place). Failures are ignored: numbering then starts from the
// clock after a restart.
void WriteSeqHighWater(const std::string& path, int64_t value);

}  // namespace fernwick::livesync
