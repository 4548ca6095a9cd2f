// Which paths the live-room service's sync file operations may touch.
//
// ".corvanta/sync-root.json" may be put (never removed); every path under
// ".corvanta/conflicts/" whose "/"-separated segments are non-empty, do not
// begin with ".", hold no backslash or zero byte and are at most 255 UTF-16
// code units long (a character outside the Basic Multilingual Plane counts
// two, each byte that is not valid UTF-8 one) may be put and removed.
// Nothing else. "rel" is compared byte for byte as given.
#pragma once

#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::servedcontrol {

bool SyncFileAllowed(std::string_view op, std::string_view rel);
// UTF-16 code units of s under the rule above.
size_t Utf16Units(std::string_view s);
// Whether path, after resolving the links of its nearest existing ancestor
// (a final link not followed when finding it), lies in base (a real path).
bool ContainedAfterLinks(const std::string& base, const std::string& path);
// "EPERM", "EACCES", "ENOTDIR", "EISDIR", "ENOSPC" or "EROFS" for the
// system error found in e's chain, else "EIO".
std::string SyncFileErrno(const base::Error& e);

}  // namespace fernwick::servedcontrol
