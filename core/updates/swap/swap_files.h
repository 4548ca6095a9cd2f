// The swap of program files. SwapIn keeps the installed program at the
// previous path (a hard link first, so the installed path never stops
// existing; two renames where links are refused) and renames the staged one
// over it. Unswap puts the files back as they were before SwapIn.
#pragma once

#include <string>

#include "lib/base/error.h"

namespace fernwick::update {

base::Status SwapIn(const std::string& staged, const std::string& installed, const std::string& previous);
base::Status Unswap(const std::string& staged, const std::string& installed, const std::string& previous);

}  // namespace fernwick::update
