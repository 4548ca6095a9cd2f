// What the program answers the sites about AI editing of a document: off
// while the "aiEdit" setting is switched off; allowed for pages of a
// trusted folder (they may also attach files beside them); for any other
// page allowed once the person allowed it, else it may be asked.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace fernwick::hoststate {
struct App;
}

namespace fernwick::flows {


// (allowed now, may be asked for).
std::pair<bool, bool> AIEditFor(hoststate::App& a, const std::string& path);
// Whether an edit of the document may attach other files of its folder.
bool AIEditFiles(hoststate::App& a, const std::string& path);
// The default engine and the custom commands of the settings.
std::pair<std::string, std::map<std::string, std::vector<std::string>>> AIEditEngines(hoststate::App& a);

}  // namespace fernwick::flows
