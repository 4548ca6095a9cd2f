// The served-folder asset tree, compiled into the program.
//
// The build generates the table from files/served-assets (cmake/embed_files.cmake):
// the lock record as "served-assets.lock.json", then one entry per file of
// the tree by its path relative to it ("assets/favicon.ico"), sorted.
#pragma once

#include <cstddef>

#include "lib/base/embedded_file.h"

namespace fernwick::servedassets {

using base::EmbeddedFile;

extern const EmbeddedFile kLocalFiles[];
extern const size_t kLocalFileCount;

}  // namespace fernwick::servedassets
