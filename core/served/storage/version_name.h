// Names of version files in a served folder's history.
//
// A version file is named by the local time of its publication:
// "YYYY-MM-DD-hh-mm-ss-mmm" + zone ("+hhmm"/"-hhmm"; "Z" or none accepted
// when read) + an optional collision count "-NNN" + "." + extension, for
// example 2025-03-04-15-02-09-123+0100.html and, the next one in the same
// millisecond, 2025-03-04-15-02-09-123+0100-001.html. A name with a zone
// sorts by the instant it carries, one without by its file's modification
// time; newest first, equal instants by the larger count first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fernwick::served {

// One version found in a folder.
struct VersionEntry {
  std::string Name;
  std::string Full;
  int64_t MtimeMs = 0;
};

// What one reading of a version name gives.
struct VersionNameParts {
  std::optional<int64_t> instant;  // none without a zone
  int count = 0;                   // the collision count, 0 when none
};

// The parts of a version name, read once; none when name is not one.
std::optional<VersionNameParts> ParseVersionName(std::string_view name);
// Whether name is a version file's name.
bool IsVersionName(std::string_view name);
// The stamp with zone of the instant ms in a zone offset minutes east of UTC.
std::string GenerateTimestamp(int64_t ms, int offset_minutes);
// The instant a name carries (Unix ms); none without a zone or a match.
std::optional<int64_t> ParseVersionTimestamp(std::string_view name);
// The collision count of a name (0 when none or no match).
int CollisionSuffix(std::string_view name);
// The stamp with its zone as written, without count and extension.
std::optional<std::string> VersionStamp(std::string_view name);
// The instant of the name, or MtimeMs when it has no zone.
int64_t VersionSortKey(const VersionEntry& e);
// -1 when a is newer, 1 when b is newer, 0 when equal.
int CompareNewestFirst(const VersionEntry& a, const VersionEntry& b);
// Sorts entries newest first (stable), reading each name once.
void SortNewestFirst(std::vector<VersionEntry>& entries);
// The name a document's history is kept under: its path without a final
// ".html" or ".fernwick" (any letter case).
std::string BackupSiteName(std::string_view doc);

}  // namespace fernwick::served
