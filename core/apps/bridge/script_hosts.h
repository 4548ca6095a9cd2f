// The host names of outside script addresses, as questions list them.
#pragma once

#include <string>
#include <vector>

namespace fernwick::appbridge {

// Each address's host name without its port, first seen first, each once;
// addresses that do not parse or have no host are skipped. Letter case is
// kept.
std::vector<std::string> ScriptHosts(const std::vector<std::string>& addresses);

}  // namespace fernwick::appbridge
