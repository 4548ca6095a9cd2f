// The short code a structure operation answers for an error: the name of
// the system error behind it ("ENOENT", "EEXIST", "ENOTDIR", ...) or
// "failed" when it names none.
#pragma once

#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::structure {

// This package's own code for a path that should be a folder and is not.
inline constexpr std::string_view kNotADirectory = "structure_not_a_directory";

// A path error: "OP PATH: TEXT", carrying the code and errno given.
base::Error PathError(std::string_view op, const std::string& path, std::string_view text, std::string_view code,
                      int sys_errno);
// The not-a-folder path error for op on path (code kNotADirectory).
base::Error NotADirectory(std::string_view op, const std::string& path);

// The code of e, tried in this order: kNotADirectory gives "ENOTDIR"; a
// missing file "ENOENT"; the first of ENOENT, EEXIST, ENOTDIR, EISDIR,
// EACCES, EPERM, EXDEV, ENOSPC, EIO that e's chain carries, by name; then
// an existing file "EEXIST", a refused permission "EPERM"; else "failed".
std::string ErrorCode(const base::Error& e);

}  // namespace fernwick::structure
