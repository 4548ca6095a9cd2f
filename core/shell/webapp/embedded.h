// The dashboard application and the document template folder, compiled into
// the program.
//
// The build generates both tables (core/shell/webapp/web/build.mjs, then
// cmake/embed_files.cmake): one entry per file by its path relative to its
// folder ("manifest.json", "assets/app-<digest>.js", "thumbnails/kanban.svg"),
// sorted.
#pragma once

#include <cstddef>

#include "lib/base/embedded_file.h"

namespace fernwick::dashapp {

using base::EmbeddedFile;

extern const EmbeddedFile kAppFiles[];
extern const size_t kAppFileCount;
extern const EmbeddedFile kTemplateFiles[];
extern const size_t kTemplateFileCount;

}  // namespace fernwick::dashapp
