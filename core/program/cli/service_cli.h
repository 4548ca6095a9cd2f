// fernwick service install <file>: asks the running core to install an HTML
// file app as a background service, then follows the install until the
// person has answered in Fernwick and it has finished.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace fernwick::client {

// Runs the service sub-command when args[0] is "service": its exit code.
std::optional<int> ServiceDispatch(const std::vector<std::string>& args);

}  // namespace fernwick::client
