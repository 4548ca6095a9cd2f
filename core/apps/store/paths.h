// Path rules about installed apps: trash folders, whether a launcher is
// still there, and whether two paths name one app document.
#pragma once

#include <string>
#include <string_view>

namespace fernwick::pageapps {

// True when path (backslashes read as slashes) lies in a trash folder: it
// holds "/.Trash/", "/Trash/files/" or "/.Trash-", or, in any letter case,
// "/$recycle.bin/".
bool InTrash(std::string_view path);

// Whether a launcher is at path: never for "" or a path in a trash folder; a
// ".desktop" or ".lnk" launcher (extension in any case) when path itself (a
// link not followed) is a regular file; any other when path, links
// followed, is a folder.
bool LauncherPresent(const std::string& path);

// Whether two document paths name one document: lexically cleaned, equal
// texts do; texts that differ other than in letter case do not; texts that
// differ only in letter case do when both name one file (device and inode),
// and also when either cannot be examined.
bool SameDocumentPath(std::string_view a, std::string_view b);

}  // namespace fernwick::pageapps
