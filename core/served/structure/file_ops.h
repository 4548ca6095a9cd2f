// The file steps of the structure operations. Every step that creates a
// file writes it beside its destination under a temporary name first (the
// served folders' temporary form, swept after a crash) and only then puts
// it in place, so a kill at any point leaves each file either whole or
// absent; the source of a move is removed only once its copy is in place.
// Only folders, regular files and symbolic links are copied: any other
// kind of file (a pipe, a device) is refused rather than read.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::structure {

// Whether a step may go on to dst: it does not exist (examined without
// following links) or is the very file src is (a rename that changes only
// letter case on a volume that ignores it). Otherwise the path error
// "rename DST: File exists" (EEXIST), or the examination's error.
base::Status DestinationFree(const std::string& src, const std::string& dst);

// A free destination for a name that may be taken: dst itself when it does
// not exist or is src, else dst + "." + now_ms, raised by one while that
// name exists too. Gives the suffix to append ("" when none is needed).
base::Result<std::string> MoveAsideFromTaken(const std::string& src, const std::string& dst, int64_t now_ms);

// Moves src to dst by a rename, making dst's missing parent folders first.
// When the rename meets EXDEV and cross_device is set, the file's bytes are
// copied over dst (CopyFileOverwriting) and src removed; gives whether it
// had to copy. A folder is never copied across devices.
base::Result<bool> MoveEntry(const std::string& src, const std::string& dst, bool cross_device);

// Puts a copy of the regular file src at dst with src's permission bits,
// replacing whatever dst held.
base::Status CopyFileOverwriting(const std::string& src, const std::string& dst);

// Creates path holding bytes with permission bits perm; fails with EEXIST
// when path exists. The file appears whole or not at all.
base::Status WriteExclusive(const std::string& path, std::string_view bytes, mode_t perm);

// Makes a new link at dst with src's target; "copy SRC DST: File exists"
// when dst exists, "symlink TARGET DST: ..." when the link cannot be made.
base::Status CopySymlinkExclusive(const std::string& src, const std::string& dst);

// Copies src to dst exactly: links as links, folders with src's permission
// bits, files byte for byte; entries in ascending byte order of names.
// Never replaces anything at dst.
base::Status CopyTreeExclusive(const std::string& src, const std::string& dst);

// The duplicate of src at dst: a ".corvanta" folder exactly
// (CopyTreeExclusive); other folders with their permission bits set
// explicitly and their entries in byte order; page files without the
// content they mark as not to be copied; every file with its permission
// bits and download mark. Never replaces anything at dst.
base::Status CopyStructure(const std::string& src, const std::string& dst);

}  // namespace fernwick::structure
