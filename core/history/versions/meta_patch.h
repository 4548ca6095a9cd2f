// meta.json written over in place. A publication's new record mostly
// differs from the last one only in its "updatedAt" digits: then, when the
// file still is the one this store wrote (same file, size and times), just
// those bytes are written over and flushed, inside one 512-byte disk block,
// so that a reader, or a crash, never finds a part of the file replaced and
// the file keeps the exact text a replacement would give it. Any other
// change replaces the file (temporary file and rename).
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/history/versions/folder.h"

namespace fernwick::versions::internal {

// meta.json as a store wrote it, and the file's status after that write.
struct WrittenMeta {
  std::string text;
  struct stat st {};
};

// The status of meta.json, just replaced with text by this store; nullopt
// when it cannot be read.
std::optional<WrittenMeta> MetaAsReplaced(const Folder& dir, std::string text);
// Writes text over meta.json in place when it differs from last.text only
// in decimal digits inside one 512-byte block and the file still is last's;
// the record as written then, or nullopt when the caller must replace the
// file (base::DigitPatch tells which changes qualify). Text equal to
// last.text on a file that still is last's writes nothing.
std::optional<WrittenMeta> PatchMeta(const Folder& dir, const WrittenMeta& last, std::string text);

}  // namespace fernwick::versions::internal
