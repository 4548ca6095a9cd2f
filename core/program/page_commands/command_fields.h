// The command a page asks to run: its fields as the page sends them
// ("command", "args", "cwd", "env", "stdin", "timeoutMs", "stream"), checked
// and made into the worker's operation, and the label people see.
#pragma once

#include <string>

#include "core/apps/worker/protocol.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::pagecmd {

struct Command {
  appworker::ExecOp exec;            // env holds only the page's own variables
  std::vector<std::string> env_set;  // NAME=value the page set
  std::string label;                 // the command line
};

// Checks the fields of args (an object); dir is the working folder when the
// page names none. Output is always streamed. Errors start "pagecmd: ".
base::Result<Command> DecodeCommand(const json::Value& args, const std::string& dir);

// The command line of a command and its arguments: each word as it is when
// it holds only safe characters, else single-quoted.
std::string CommandLine(const std::vector<std::string>& argv);

}  // namespace fernwick::pagecmd
