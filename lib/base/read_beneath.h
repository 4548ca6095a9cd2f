// Reading a file named relative to a folder without leaving that folder:
// the kernel resolves the name beneath it (openat2 with RESOLVE_BENEATH),
// so "..", an absolute name and a symbolic link on the way that points
// outside the folder all fail, and no link swapped in between a look and
// the open can lead elsewhere. Links that stay beneath the folder are
// followed.
#pragma once

#include <sys/stat.h>

#include <string>

#include "lib/base/error.h"

namespace base {

// The bytes of the regular file rel beneath folder, at most limit of them.
// Errors: the open's (code kNotExist, kPermission, ...; a name leading out
// of the folder fails with EXDEV's), "read beneath: not a regular file"
// (code kInvalid), "read beneath: larger than the limit" (code kTooLarge).
Result<std::string> ReadFileBeneath(const std::string& folder, const std::string& rel, size_t limit);
// What rel beneath folder leads to, every link on the
// way and at its end followed as an open would, without opening it for
// reading (a pipe or a device is never waited on). Errors: the open's
// (kNotExist for a name that leads nowhere beneath the folder; a name
// leading out of it fails with EXDEV's text and no shared code).
Result<struct stat> StatBeneath(const std::string& folder, const std::string& rel);

}  // namespace base
