// Letter case of paths: the Unicode lower-case fold, and whether a volume
// ignores letter case.
//
// Whether a folder ignores case is found by writing: one hidden file
// ".fernwick-CaseProbe-<digits>" is made in the folder and looked up with its
// letters' case swapped (the same file means case is ignored), then removed.
// Entries already there are never taken as the answer: two names of one
// file (a hard link) would look alike. The home folder's answer is found
// once per process; any other folder's answer is kept per folder (ext4
// ignores case folder by folder). When nothing can be probed (the home
// folder is unknown, the folder is read-only), case counts.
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

// Whether folder's volume ignores letter case, by the writing probe.
base::Result<bool> ProbeCaseInsensitiveDir(const std::string& folder);

}  // namespace fernwick::pathrel
