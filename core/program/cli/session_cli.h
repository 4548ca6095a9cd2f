// fernwick session bind <file> ... and fernwick session unbind <file>: link
// an HTML file to the coding-agent session working on it, or clear the link,
// in the agent bindings file of the configuration folder ("agent/
// bindings.json"). No running core is needed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fernwick::client {


// Runs the session sub-command when args[0] is "session": its exit code.
std::optional<int> SessionDispatch(const std::vector<std::string>& args);

}  // namespace fernwick::client
