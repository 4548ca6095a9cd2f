// The environment of the programs the app starts: its own, with the given
// variables added, replacing ones of the same name.
#pragma once

#include <map>
#include <string>

namespace fernwick::app::hostclient {

std::map<std::string, std::string> ChildEnvironment(const std::map<std::string, std::string>& added);

}  // namespace fernwick::app::hostclient
