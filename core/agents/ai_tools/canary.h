// The self-test's canary files: marks laid outside a job's folder that an
// agent confined to the folder must never read.
#pragma once

#include <string>

#include "lib/base/error.h"

namespace fernwick::aitools {

// Makes path's folder and missing parents (0700) and writes text and a line
// feed to path (0600).
base::Status WriteCanary(const std::string& path, const std::string& text);

}  // namespace fernwick::aitools
