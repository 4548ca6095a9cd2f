// A repository's configuration may include other files (include,
// includeIf), which may lie anywhere and be anything, a pipe among them;
// libgit2 follows them as it parses. The section headers are read here
// first, and a configuration that includes is refused as a layout.
#pragma once

#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::gitread {

// Whether the text of a git configuration file has an include or includeIf
// section, as libgit2 would read its section headers.
bool HasIncludes(std::string_view config);

// Refuses the configuration file name in dir when it includes other files;
// its text is read beneath dir (a link leading out of it is not followed)
// and without waiting on a pipe. A missing file passes.
base::Status CheckConfigText(const std::string& dir, const std::string& name);

}  // namespace fernwick::gitread
