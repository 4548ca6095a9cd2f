// Copies of regular files that share storage where the file system can.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include <string>

#include "lib/base/error.h"

namespace base {

// Creates to (which must not exist) with mode and the contents of the
// regular file from: a clone (FICLONE) where the file system makes one,
// else a kernel copy (copy_file_range), else a plain read and write. A link
// at from is not followed. A half-made copy is removed.
Status CloneOrCopyFile(const std::string& from, const std::string& to, mode_t mode);
// The same between two open descriptors: in (read from its start) into the
// empty file out; neither is closed.
Status CloneOrCopyOpen(int in, int out);

}  // namespace base

namespace base {

// Creates to (which must not exist) with mode and copies at most limit
// bytes of from into it, without following a link at from; gives the bytes
// copied. A failed copy leaves what was written for the caller to remove.
Result<uint64_t> CopyFileUpTo(const std::string& from, const std::string& to, mode_t mode, uint64_t limit);

// Both in one opening: a clone when *try_clone and the file system makes
// one (copied stays 0), else a copy of at most limit bytes. *try_clone is
// cleared when the file system makes no clones at all, so a caller copying
// many files from one volume asks only once.
struct CloneOrCopy {
  bool cloned = false;
  uint64_t copied = 0;
};
Result<CloneOrCopy> CloneOrCopyUpTo(const std::string& from, const std::string& to, mode_t mode, uint64_t limit,
                                    bool* try_clone);

}  // namespace base
