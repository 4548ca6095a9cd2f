// How a service's runtime process is started: Node.js running the runner
// script inside the system's sandbox (bubblewrap with namespaces of its
// own and a seccomp filter; see core/system/sandbox).
//
// The runtime is asked its version once, inside the same sandbox, which
// also shows whether the sandbox can be made at all. The version picks the
// file-permission flag: 22.13 and later "--permission", 20.x to 22.12
// "--experimental-permission", 18.x and 19.x none (the sandbox's read-only
// view is then the only file boundary); older runtimes are refused. The
// runtime's arguments are then the flag, "--allow-fs-read=<script>" (with a
// flag), "--no-addons", "--disallow-code-generation-from-strings" and the
// script; its environment exactly TZ=UTC, LANG=C.UTF-8, LC_ALL=C.UTF-8 and
// NODE_NO_WARNINGS=1 (and PWD, which bubblewrap always sets to the working
// folder); its working folder the script's.
//
// Before the runtime runs, its process gets the limits given (address
// space, open files, no core files), set from outside through bubblewrap's
// info and block descriptors (bwrap.h); the seccomp filter keeps it one
// process, so the limits hold for everything it runs.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"
#include "lib/base/process.h"
#include "core/apps/headless/service.h"
#include "core/apps/headless/spawner.h"

namespace fernwick::svcrun {

// The runtime's environment, in order.
inline constexpr std::string_view kRuntimeEnv[][2] = {
    {"TZ", "UTC"}, {"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}, {"NODE_NO_WARNINGS", "1"}};

// The permission flag for a `--version` answer ("v20.20.2"): "" for none;
// an error for a runtime too old or an answer that is no version.
base::Result<std::string> PermissionFlag(std::string_view version);

// The runtime's arguments after the program, for a flag and a script.
std::vector<std::string> RuntimeArgs(const std::string& flag, const std::string& script);

class Launcher {
 public:
  // Limits of zero or less are the defaults (service.h).
  Launcher(std::string node, std::string script, RuntimeLimits limits = {})
      : node_(std::move(node)), script_(std::move(script)), limits_(WithDefaults(limits)) {}

  // Starts the runtime with piped standard input and output and our own
  // standard error, from the launcher's own thread (spawner.h): the
  // runtime lives until it ends or the launcher goes. Errors are the system's texts (starting "sandbox: ",
  // bwrap's own words or the runtime's).
  base::Result<base::Process> Start();
  // The script as the runtime is given it: links resolved, else as configured.
  std::string ResolvedScript() const;
  // The whole command line of the last start (bwrap first), for tests.
  std::vector<std::string> LastArgv() const;

 private:
  struct Prepared {
    std::string bwrap;
    std::vector<std::string> files;  // the runtime's program and libraries
    std::string flag;
  };
  base::Result<Prepared> Prepare();
  base::Result<std::vector<std::string>> Argv(const Prepared& p, const std::vector<std::string>& runtime_args,
                                              const std::string& script, int seccomp_fd);
  // Sets the limits of the confined process that the bwrap just started
  // names on info, then lets it run by writing to block.
  base::Status Release(int info, int block);

  const std::string node_, script_;
  const RuntimeLimits limits_;
  mutable std::mutex mu_;
  std::optional<Prepared> prepared_;  // once the version was asked
  std::vector<std::string> last_argv_;
  Spawner spawner_;  // last: it goes first, ending what it started
};

}  // namespace fernwick::svcrun
