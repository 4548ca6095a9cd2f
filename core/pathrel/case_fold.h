// Letter case of paths: the Unicode lower-case fold, and whether a volume
// ignores letter case.
//
// Whether a volume ignores case is found by looking: first without writing
// (an entry of the folder whose name holds an ASCII letter is looked up with
// its letters' case swapped; the same file means case is ignored, no file or
// another file means it counts), else by making one hidden file
// ".fernwick-CaseProbe-<digits>" in the folder and doing the same with it.
// The home folder's answer is found once per process (true when the home
// folder is unknown or the probe fails, the safe side for containment
// checks); any other folder's answer is kept per device (false when nothing
// could be probed, the safe side for records keyed by path).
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

// Whether the volume that holds path's name ignores letter case: the volume
// of the deepest existing folder at or above path's folder, kept per device.
bool CaseInsensitiveAt(std::string_view path);

// Tests only: forces both answers above (1 true, 0 false) or, with -1, goes
// back to the probed values.
void SetCaseInsensitiveForTesting(int forced);

// Whether folder's volume ignores letter case, by the writing probe.
base::Result<bool> ProbeCaseInsensitiveDir(const std::string& folder);

}  // namespace fernwick::pathrel
