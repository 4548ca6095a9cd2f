// The functions of libarchive that the tree calls, resolved from
// "libarchive.so.13" the first time an archive is read or written. No
// program is linked with libarchive (and the compression and XML libraries
// it brings), so starting one does not load them.
//
// Members are named for the C functions without their "archive_" prefix:
// table.write_new is archive_write_new.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include "lib/base/error.h"

namespace libarchive {

#define FW_ARCHIVE_FUNCTIONS(X)          \
  X(entry_filetype)                      \
  X(entry_free)                          \
  X(entry_hardlink)                      \
  X(entry_new)                           \
  X(entry_pathname)                      \
  X(entry_perm)                          \
  X(entry_set_filetype)                  \
  X(entry_set_hardlink)                  \
  X(entry_set_mtime)                     \
  X(entry_set_pathname)                  \
  X(entry_set_perm)                      \
  X(entry_set_size)                      \
  X(entry_set_symlink)                   \
  X(error_string)                        \
  X(read_data)                           \
  X(read_free)                           \
  X(read_new)                            \
  X(read_next_header)                    \
  X(read_open_memory)                    \
  X(read_support_filter_gzip)            \
  X(read_support_format_tar)             \
  X(write_add_filter_gzip)               \
  X(write_close)                         \
  X(write_data)                          \
  X(write_free)                          \
  X(write_header)                        \
  X(write_new)                           \
  X(write_open_fd)                       \
  X(write_set_format_pax_restricted)     \
  X(write_set_format_zip)                \
  X(write_zip_set_compression_deflate)

// One pointer per function, typed by the function's own declaration.
struct ArchiveTable {
#define FW_ARCHIVE_MEMBER(name) decltype(&::archive_##name) name = nullptr;
  FW_ARCHIVE_FUNCTIONS(FW_ARCHIVE_MEMBER)
#undef FW_ARCHIVE_MEMBER
};

// The table, loaded and resolved once (later calls answer the first
// outcome); "cannot load libarchive.so.13: ..." when the library or one of
// its functions is missing.
base::Result<const ArchiveTable*> Archive();

}  // namespace libarchive
