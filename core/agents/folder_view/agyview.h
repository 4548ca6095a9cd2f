// A copy of a folder for the agy agent to work in (the view folder).
//
// Build walks the source depth-first, entries of each folder in name order,
// leaving out every entry whose name begins with a dot and everything that
// is neither a folder, a regular file nor a symbolic link. Regular files are
// cloned where the volume can (free against the limits) and copied
// otherwise; a file that cannot be cloned or copied is left out. A link is
// made again with the same text only when its target, resolved from the
// link's folder through the file system (every link on the way followed),
// exists inside the source: a link that leads out (to ../x, /etc, ~/.ssh,
// or up through a link to ".") would hand agy what lies outside, and is
// left out, as is one that leads nowhere.
//
// Limits: 20000 regular files, and 512 MiB of bytes really copied; passing
// either stops the walk with kTooBig. What was made before an error stays;
// cleaning up the destination is the caller's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::agyview {

inline constexpr size_t kMaxFiles = 20000;
inline constexpr uint64_t kMaxCopiedBytes = uint64_t{512} << 20;
// The code and text of the too-big refusal.
inline constexpr std::string_view kTooBigCode = "too_big";
inline constexpr std::string_view kTooBig = "agyview: the folder is too big to copy for agy";

// Creates dest and its parents (0700) and fills it with the view of source.
// The context's error when it ends first; the first file-system error that
// stops the copy (a folder or link that cannot be made) otherwise.
base::Status Build(const base::Context& ctx, const std::string& source, const std::string& dest);

// Copies at most limit bytes of from into the new file to (0600, which must
// not exist); the number of bytes copied.
base::Result<uint64_t> CopyFile(const std::string& from, const std::string& to, uint64_t limit);

}  // namespace fernwick::agyview
