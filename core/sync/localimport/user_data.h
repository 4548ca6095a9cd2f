// Where Corvanta Local keeps its user data: FERNWICK_LOCAL_USERDATA when set
// and not empty, else "Corvanta Local" in the user's configuration folder.
#pragma once

#include <string>

namespace fernwick::localimport {

// The folder, or "" when it cannot be told.
std::string UserDataDir();

}  // namespace fernwick::localimport
