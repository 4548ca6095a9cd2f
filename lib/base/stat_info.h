// What a status call (stat, lstat, fstat, fstatat) told of a file, as the
// FileInfo of file_util.h (whose own calls fill it the same way); for the
// file helpers that make their own calls.
#pragma once

#include <sys/stat.h>

#include "lib/base/file_util.h"

namespace base {

// The FileInfo of st.
FileInfo FileInfoOf(const struct stat& st);

}  // namespace base
