// fernwick --app <install id>: what a desktop entry of an installed app
// runs. It asks the running core to open the app ("open-app <id>", with the
// desktop's startup-notification token when it has a fitting one), starts
// the core once (--autostart) when none answers, and waits up to 20 s for
// the core to take the command.
//
// Exit codes: 0 the core took it; 1 any failure, one line on standard error
// beginning "fernwick --app: "; 2 wrong arguments (the usage line).
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/system/platform/single_instance.h"
#include "lib/base/error.h"

namespace fernwick::client {

inline constexpr std::string_view kForwardUsage = "usage: fernwick --app <install id>";

struct ForwardApp {
  // Starts the core; its failure.
  std::function<base::Status()> start;
  // The environment's value of a name ("" when unset).
  std::function<std::string(const std::string& name)> env;
  // Where the failure lines go.
  std::FILE* err = stderr;
  // How long the core has to take the command, and the wait between tries.
  std::chrono::milliseconds limit{20000};
  std::chrono::milliseconds step{250};
};

// The command line for args, or none when they are not exactly one install
// id (16 lower-case hexadecimal digits).
std::optional<std::string> ForwardAppLine(const std::vector<std::string>& args,
                                          const std::function<std::string(const std::string&)>& env);
// Runs the command against si: its exit code.
int RunForwardApp(const std::vector<std::string>& args, platform::SingleInstance& si, const ForwardApp& f);
// Starts this program with "--autostart", detached in a session of its own
// (the AppImage file when it runs from one).
base::Status StartHostForApp();
// The whole command for the arguments after "--app": its exit code.
int ForwardAppDispatch(const std::vector<std::string>& args);

}  // namespace fernwick::client
