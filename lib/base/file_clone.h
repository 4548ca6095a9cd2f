// Copies of regular files that share storage where the file system can.
#pragma once

#include <sys/types.h>

#include <string>

#include "lib/base/error.h"

namespace base {

// Creates to (which must not exist) with mode and the contents of the
// regular file from: a clone (FICLONE) where the file system makes one,
// else a kernel copy (copy_file_range), else a plain read and write. A link
// at from is not followed. A half-made copy is removed.
Status CloneOrCopyFile(const std::string& from, const std::string& to, mode_t mode);

}  // namespace base
