// Letter case of paths: the Unicode lower-case fold, and whether a volume
// ignores letter case.
//
// Whether a folder ignores case is found by looking, never by writing (a
// file made and removed would move the folder's time, which watchers of
// served folders see): the folder's case-folding flag (ext4, f2fs and tmpfs
// fold case folder by folder), else its volume's kind (FAT, exFAT and HFS+
// always ignore case; ext4, tmpfs, XFS, Btrfs, f2fs and overlays never do
// without the flag), else, on any other volume, a name already in the
// folder looked up with its letters' case swapped: the same file under it
// means case is ignored, unless the file has more than one name (a hard
// link of another case would look alike). The home folder's answer is found
// once per process; any other folder's answer is kept per folder. When
// nothing tells (the home folder is unknown, the folder holds no name with
// letters), case counts.
#pragma once

#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::pathrel {

// Lower-cases a text by the Unicode simple mapping (bytes that are not valid
// UTF-8 pass unchanged).
std::string FoldCase(std::string_view s);

// Whether the home folder's volume ignores letter case (computed once).
bool HomeCaseInsensitive();

// Whether the folder that holds path's name ignores letter case: the
// deepest existing folder at or above path's folder, kept per folder.
bool CaseInsensitiveAt(std::string_view path);

// Tests only: forces both answers above (1 true, 0 false) or, with -1, goes
// back to the probed values.
void SetCaseInsensitiveForTesting(int forced);

// Whether folder ignores letter case, by the look above.
base::Result<bool> ProbeCaseInsensitiveDir(const std::string& folder);
// The look's last step alone: whether a name in folder, its case swapped,
// finds the same file that has no other name.
base::Result<bool> NamesShowCaseIgnored(const std::string& folder);

}  // namespace fernwick::pathrel
