// The files of the page runtime's asset tree, compiled into the program.
//
// The build generates the table from the folder "assets" beside this file
// (cmake/embed_files.cmake): one entry per file, by its path relative to that
// folder ("lock.json", "1.24.0/wisp.js"), sorted by path. Replacing the folder
// with another release's files (lock record, release index and listed files)
// is all it takes to carry another release.
#pragma once

#include <cstddef>

#include "lib/base/embedded_file.h"

namespace fernwick::wispruntime {

using base::EmbeddedFile;

// Every carried file, sorted by path.
extern const EmbeddedFile kEmbeddedFiles[];
extern const size_t kEmbeddedFileCount;

}  // namespace fernwick::wispruntime
