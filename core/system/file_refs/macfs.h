// File services beyond the plain file system: bookmarks that find a file
// again after it was renamed, the applications registered for a bundle id,
// and moving items to the Trash.
//
// Bookmark bytes are our own opaque record (JSON: the path, device and inode
// at the time it was made). Resolving looks for the same inode at the path,
// then in the path's folder (a rename); a file found elsewhere than the
// bookmarked path, or only by path after the inode changed, is "stale".
// Applications are the .desktop entries in the XDG applications folders that
// carry "X-Fernwick-BundleID=<id>". The Trash is the freedesktop.org Trash:
// the home trash (~/.local/share/Trash), or at the top of another file
// system ".Trash/<uid>" (shared, sticky) or ".Trash-<uid>", checked before
// use, with a ".trashinfo" record for every item.
#pragma once

#include <string>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::macfs {

// The key an application's .desktop entry carries with its bundle id.
inline constexpr std::string_view kBundleIDKey = "X-Fernwick-BundleID";

// A bookmark of the file at path.
base::Result<std::string> Bookmark(const std::string& path);

struct Resolved {
  std::string path;
  bool stale = false;
};
// The current path of a bookmarked file, links resolved.
base::Result<Resolved> ResolveBookmark(std::string_view bookmark);

// Whether the file at path is the bookmarked file itself (the device and
// inode the bookmark recorded), wherever it lies now; false for "".
bool IsBookmarkedFile(std::string_view bookmark, const std::string& path);

// The .desktop entries registered for bundle_id (empty for "").
std::vector<std::string> AppsForBundleID(const std::string& bundle_id);

// Moves path to the Trash; errors start "macfs: ".
base::Status Trash(const std::string& path);

// The Trash folder (with files/ and info/) that path would go to.
base::Result<std::string> TrashDirFor(const std::string& path);

// The Trash folder of this user at the top folder of another file system:
// "<top>/.Trash/<uid>" when "<top>/.Trash" is a real folder with the sticky
// bit (and "<uid>" in it is missing or a private folder of this user), else
// "<top>/.Trash-<uid>", which must be missing or a real folder of this user
// with mode 0700; anything else there (a link, another account's folder, a
// folder open to others) is refused.
base::Result<std::string> TopTrashDir(const std::string& top);

}  // namespace fernwick::macfs
