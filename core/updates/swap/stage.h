// Staging a downloaded program beside the installed one: a name ending in
// ".gz" is decompressed, anything else copied as it is. The staged file is
// filled under a temporary name, synced and only then renamed to
// ".<program>.new" (0755), so a kill at any moment leaves either no staged
// program or a whole one; temporaries of an earlier stage are swept first.
#pragma once

#include <string>

#include "lib/base/error.h"

namespace fernwick::update {

// Stages downloaded for the program at install_path; gives the staged path.
// Bad gzip data, a failed copy, sync or mode change: "stage <name>: <reason>".
base::Result<std::string> Stage(const std::string& downloaded, const std::string& install_path);

}  // namespace fernwick::update
