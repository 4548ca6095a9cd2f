// team-folders.json: the folders recorded as team folders, from which the
// scope of a path is derived.
//
// File form: {"folders": [entry, ...]} with two-space indentation and no line
// feed at the end; at most 512 entries. Entry keys in order: "folderID"
// (left out when empty), "path", "identity" (left out when empty), "kind",
// "key" and "since" (both left out when empty). Keys this version does not
// know, at the top and in each entry, are kept and written back after the
// known ones.
#pragma once

#include <string>
#include <vector>

#include "lib/base/error.h"
#include "lib/json/value.h"
#include "core/system/config/records.h"

namespace fernwick::config {

inline constexpr std::string_view kTeamFoldersFile = "team-folders.json";
inline constexpr size_t kMaxTeamFolders = 512;

// One entry of team-folders.json.
struct TeamFolder {
  std::string FolderID;
  std::string Path;      // the entry's key
  std::string Identity;  // the folder's identity
  std::string Kind;      // "team" for a team folder
  std::string Key;       // the team's key
  std::string Since;     // RFC 3339 UTC, whole seconds; never replaced once set
  json::Object Extra;    // unknown keys, written back as read

  // "team" with "team:" + Key.
  config::Scope TeamScope() const;
  bool operator==(const TeamFolder&) const = default;
};

// The whole file as read.
struct TeamFolders {
  std::vector<TeamFolder> Folders;
  json::Object Extra;  // unknown top-level keys
};

// How reading the file went.
enum class TeamFileState { kMissing, kUnreadable, kRead };

// Reads the file at path; Folders is empty unless the state is kRead.
TeamFolders ReadTeamFolders(const std::string& path, TeamFileState* state);
// The file's bytes.
base::Result<std::string> EncodeTeamFolders(const TeamFolders& t);
// Decodes the file's bytes.
base::Result<TeamFolders> DecodeTeamFolders(std::string_view bytes);
// Replaces the file at path (folder created 0755, file 0600, synced).
base::Status WriteTeamFolders(const std::string& path, const TeamFolders& t);

}  // namespace fernwick::config
