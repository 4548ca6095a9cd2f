// The finishing supervisor's log, supervisor.log in the updates folder: one
// line a message, "[supervisor <pid>] YYYY/MM/DD HH:MM:SS <message>" in local
// time, appended and never truncated. The supervisor's standard streams are
// not connected, so this file is the only record of what it did.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace fernwick::update {

using LogFunc = std::function<void(std::string_view message)>;

// Opens supervisor.log in dir for appending (created 0600); when it cannot
// be opened the function drops every message.
LogFunc OpenSupervisorLog(const std::string& dir);

}  // namespace fernwick::update
