#include "core/program/entry/entry.h"

#include <signal.h>

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/apps/window_child/appwindow.h"
#include "core/apps/worker/worker.h"
#include "core/program/app_state/app.h"
#include "core/system/file_refs/macfs.h"
#include "core/program/entry/flags.h"
#include "core/program/host/host.h"
#include "core/program/entry/panel.h"
#include "core/program/entry/unknown_word.h"
#include "core/program/cli/agent_cli.h"
#include "core/program/cli/forward_app.h"
#include "core/program/cli/serve_cli.h"
#include "core/program/cli/service_cli.h"
#include "core/program/cli/session_cli.h"
#include "core/program/cli/sync_cli.h"
#include "core/program/cli/trust_cli.h"
#include "core/program/cli/update_now.h"
#include "core/program/front/upgrade.h"
#include "core/program/cli/wire_cli.h"
#include "core/program/cli/terminal_text.h"
#include "lib/base/crypto.h"
#include "lib/base/descriptor_table.h"
#include "lib/base/file_util.h"
#include "lib/base/large_buffers.h"
#include "lib/base/process.h"

namespace fernwick::fernwick {

using host::HostFlags;
using host::RunFinishUpdate;
using host::RunHost;
using host::RunUnregister;
using hoststate::Stderr;

namespace {

// The file services the app worker gets: the Trash and bookmarks.
appworker::FileServices AppWorkerServices() {
  appworker::FileServices s;
  s.trash = [](const std::string& path) { return macfs::Trash(path); };
  s.bookmark = [](const std::string& path) { return macfs::Bookmark(path); };
  s.resolve_bookmark = [](std::string_view data) -> base::Result<std::string> {
    auto r = TRY(macfs::ResolveBookmark(data));
    return r.path;
  };
  return s;
}

// The roles run by copies of this program, recognised only as the first
// argument: the worker children, the window child and the forwarding of an
// app's launch to the running core ("--app").
std::optional<int> RunRole(const std::vector<std::string>& args) {
  if (args.empty()) return std::nullopt;
  const std::string& first = args[0];
  if (first == "--app-worker") return appworker::Main(appworker::Role::kApp, AppWorkerServices());
  if (first == "--page-worker") return appworker::Main(appworker::Role::kPage, {});
  if (first == "--app-window" && args.size() >= 2) return appwindow::Main(args[1]);
  if (first == "--app") return client::ForwardAppDispatch({args.begin() + 1, args.end()});
  return std::nullopt;
}

// The sub-command dispatchers, in the order they are tried: the first that
// knows args[0] runs its sub-command, before anything of the host starts.
std::optional<int> RunSubCommand(const std::vector<std::string>& args) {
  if (args.empty()) return std::nullopt;
  if (auto code = client::WireDispatch(args)) return code;
  if (auto code = client::UpdateNowDispatch(args)) return code;
  if (auto code = client::ServeDispatch(args)) return code;
  if (auto code = client::ServiceDispatch(args)) return code;
  if (auto code = client::TrustDispatch(args)) return code;
  if (auto code = client::SessionDispatch(args)) return code;
  if (auto code = client::AgentDispatch(args)) return code;
  if (auto code = client::SyncDispatch(args)) return code;
  return std::nullopt;
}

// A first word that is no sub-command and no existing path is a mistake:
// said on one line, and nothing starts (no host, and nothing forwarded to a
// running one as a file to open).
std::optional<int> RefuseUnknownWord(const std::string& first) {
  if (!first.empty() && base::Exists(first)) return std::nullopt;
  fmt::print(stderr, "{}", UnknownWordLine(first));
  return 2;
}

}  // namespace

int Main(int argc, char** argv) {
  // Before any thread: the host's loops, listeners and files open more
  // descriptors than a new process's table holds.
  base::GrowDescriptorTable(1024);
  // (What the host's folders still keep when they go, at exit, needs it.)
  base::KeepCryptoUntilExit();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (auto code = RunRole(args)) return *code;

  // The flags stop at the first word; a sub-command's own flags come after
  // it. Flags before the word do not change how it is judged: a sub-command
  // runs as it would first (the host's flags mean nothing to it), and a word
  // that names nothing starts nothing. After "--" every word is a file.
  FlagParse parsed = ParseFlags(args);
  if (parsed.help) {
    fmt::print(stderr, "{}", Usage());
    return 0;
  }
  if (!parsed.error.empty()) {
    fmt::print(stderr, "{}\n{}", client::ForTerminal(parsed.error), Usage());
    return 2;
  }
  const Flags& f = parsed.flags;
  if (!f.files.empty()) {
    if (!f.files_after_dashes) {
      if (auto code = RunSubCommand(f.files)) return *code;
    }
    if (auto code = RefuseUnknownWord(f.files[0])) return *code;
  }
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
  // A parent may have left them ignored (a shell does for a job it starts
  // in the background); the host ends on them all the same.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  base::IgnoreSigpipe();
  base::KeepLargeBuffers();
  return RunHost(HostFlags{.no_tray = f.no_tray,
                           .shell_stdin = f.shell_stdin,
                           .autostart = f.autostart,
                           .after_pid = f.after_pid,
                           .files = f.files,
                           .open_dashboard = f.open_dashboard});
}

}  // namespace fernwick::fernwick
