// Tells whether a folder lies inside a folder that another service keeps in
// step elsewhere (a file-sync service's folder, the cloud-storage or iCloud
// folders, or a git work tree with a remote) and names that service.
//
// Detection looks only at folder names on the path, two well-known folders
// under the home folder and git's own files; it never contacts a service.
// Folders outside the home folder are never found.
#pragma once

#include <string>
#include <string_view>

namespace fernwick::syncdetect {

struct Detection {
  std::string label;  // e.g. "Dropbox", "iCloud Drive", "git: github.com"
  bool found = false;
};

// The sync-folder names; trust tiers count them as personal folders too.
// Every entry but "Sync" is matched by name here.
inline constexpr std::string_view kSyncFolderNames[] = {"Dropbox", "Google Drive", "Nextcloud",
                                                        "Sync",    "Box",          "OneDrive"};

// The service keeping folder in step, given the user's home folder.
Detection Detect(std::string_view folder, std::string_view home);

// The host named by a git remote URL (short "user@host:path" form or a URL
// with "://"), lower-cased; empty when there is none.
std::string RemoteHost(std::string_view url);

}  // namespace fernwick::syncdetect
