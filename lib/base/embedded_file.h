// One file compiled into the program by cmake/embed_files.cmake: its path in
// the embedded tree and its bytes.
#pragma once

#include <cstddef>

namespace base {

struct EmbeddedFile {
  const char* path;
  const char* data;
  size_t size;
};

}  // namespace base
