#include "core/fernwick/entry.h"

#include <signal.h>

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/fernwick/app.h"
#include "core/fernwick/flags.h"
#include "core/fernwick/host.h"
#include "core/fernwick/panel.h"
#include "core/fernwick/upgrade.h"

namespace fernwick::fernwick {
namespace {

// The worker roles run by copies of this program. Their workers are not part
// of this build: the role is refused plainly.
std::optional<int> RunRole(const std::vector<std::string>& args) {
  if (args.empty()) return std::nullopt;
  const std::string& first = args[0];
  if (first == "--app-worker" || first == "--page-worker" || (first == "--app-window" && args.size() >= 2) ||
      first == "--app") {
    Stderr(first + " is not available in this build");
    return 1;
  }
  return std::nullopt;
}

// The words of the command line's sub-commands, in the order their
// dispatchers are tried.
constexpr std::string_view kSubCommands[] = {
    "wire",    "update-now", "update-info", "update-confirm", "update-prepare", "update-abort",
    "update-status", "serve", "stop-serving", "service", "trust", "untrust", "developer-mode",
    "programs", "session", "agent", "sync",
};

// The sub-command dispatchers. None of the sub-commands is part of this
// build yet, but their words are the command line's: such a word is refused
// plainly (exit 2), never taken as a file to open nor started as a host.
std::optional<int> RunSubCommand(const std::vector<std::string>& args) {
  if (args.empty()) return std::nullopt;
  for (std::string_view word : kSubCommands) {
    if (args[0] != word) continue;
    fmt::print(stderr, "fernwick {}: this command is not available in this build of Fernwick\n", word);
    return 2;
  }
  return std::nullopt;
}

}  // namespace

int Main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (auto code = RunRole(args)) return *code;
  if (auto code = RunSubCommand(args)) return *code;

  FlagParse parsed = ParseFlags(args);
  if (parsed.help) {
    fmt::print(stderr, "{}", Usage());
    return 0;
  }
  if (!parsed.error.empty()) {
    fmt::print(stderr, "{}\n{}", parsed.error, Usage());
    return 2;
  }
  const Flags& f = parsed.flags;
  if (f.panel) return RunPanelChild();
  if (f.unregister) return RunUnregister();
  if (f.finish_update) return RunFinishUpdate();
  // Signals are taken by the main loop: block them before any thread starts
  // so that every thread inherits the mask.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);
  return RunHost(f);
}

}  // namespace fernwick::fernwick
