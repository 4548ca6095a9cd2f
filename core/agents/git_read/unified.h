// One file's diff in git's unified format: the "diff --git" header with its
// mode, rename and index lines (full hashes), then either the binary line
// or the "---"/"+++" lines and hunks with 3 lines of context, and "\ No
// newline at end of file" after a last line without one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/agents/git_read/line_diff.h"

namespace fernwick::gitread {

struct FileSide {
  std::string path;
  uint32_t mode = 0;  // git mode: 0100644, 0100755, 0120000
  std::string hash;   // 40 hexadecimal digits
};

// The diff of one file; an absent from side is an added file, an absent to
// side a deleted one. lines is the line diff of the two contents (unused
// when binary).
std::string EncodeFile(const std::optional<FileSide>& from, const std::optional<FileSide>& to, bool binary,
                       const LineDiff& lines);

}  // namespace fernwick::gitread
