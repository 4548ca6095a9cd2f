#include "core/program/cli/sync_cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include <fmt/format.h>

#include "core/program/cli/instance_client.h"
#include "core/program/cli/terminal_text.h"
#include "core/shell/planner/refusals.h"
#include "core/sync/key/key.h"
#include "core/system/config/config.h"
#include "core/system/config/sync_record.h"
#include "core/system/platform/terminal_echo.h"
#include "lib/base/encoding.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::client {
namespace {

namespace fp = base::filepath;

constexpr std::string_view kSyncUsage =
    "usage: fernwick sync status | connect [username] | disconnect | pause | resume | setup <username> <folder> "
    "[--existing]\n"
    "fernwick sync connect reads the sync key from stdin.\n";
constexpr std::string_view kKeyInCommand = "A sync key can't go in the command. Type it when asked, or pipe it in.";

int SyncUsage() {
  fmt::print(stderr, "{}", kSyncUsage);
  return kExitUsage;
}

bool BadName(std::string_view name) {
  return name.empty() || name.find(' ') != std::string_view::npos || name.find('\t') != std::string_view::npos;
}

std::string WithoutAt(std::string name) {
  if (name.starts_with("@")) name.erase(0, 1);
  return name;
}

// One line read from fd, up to its line feed (or the end of input).
base::Result<std::string> ReadLine(int fd) {
  std::string line;
  char c = 0;
  for (;;) {
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (line.empty()) return base::FailErrno("read", errno);
      return line;
    }
    if (n == 0 || c == '\n') return line;
    line.push_back(c);
    if (line.size() > 64 * 1024) return line;  // no key or answer is this long
  }
}

int Connect(platform::SingleInstance& si, const std::vector<std::string>& args, int in_fd) {
  if (args.size() > 2) {
    fmt::print(stderr, "{}\n", kKeyInCommand);
    return kExitUsage;
  }
  std::string name = "-";
  if (args.size() == 2) {
    if (synckey::HasKeyShape(base::TrimSpace(args[1]))) {
      fmt::print(stderr, "{}\n", kKeyInCommand);
      return kExitUsage;
    }
    name = WithoutAt(args[1]);
    if (BadName(name)) return SyncUsage();
  }
  auto key = ReadSyncKey(in_fd);
  if (!key) {
    fmt::print(stderr, "fernwick sync connect: reading the key: {}\n", ForTerminal(key.error().message()));
    return kExitUsage;
  }
  if (!synckey::HasKeyShape(*key)) {
    fmt::print("{}\n", appcore::RefusalMessage(shellapi::Refusal::Of("sync-key-shape"), "linux"));
    return kExitRefused;
  }
  return SendInstanceFrame(si, "sync-connect " + name + " " + *key, "sync");
}

int Setup(platform::SingleInstance& si, const std::string& name, const std::string& folder, bool existing,
          int in_fd) {
  if (BadName(name)) return SyncUsage();
  auto abs = fp::Abs(folder);
  if (!abs) {
    fmt::print(stderr, "fernwick sync setup: {}\n", ForTerminal(abs.error().message()));
    return kExitUsage;
  }
  const std::string rest = name + " " + (existing ? "existing" : "empty") + " " + base::Base64RawURLEncode(*abs);
  if (int code = SendInstanceFrame(si, "sync-preview " + rest, "sync"); code != kExitDone) return code;
  fmt::print("Set up sync? [y/N] ");
  std::fflush(stdout);
  auto line = ReadLine(in_fd);
  const std::string answer = base::ToLower(base::TrimSpace(line.value_or("")));
  if (answer != "y" && answer != "yes") {
    fmt::print("\n");
    return kExitRefused;
  }
  return SendInstanceFrame(si, "sync-setup " + rest, "sync");
}

}  // namespace

base::Result<std::string> ReadSyncKey(int in_fd) {
  struct stat st {};
  const bool terminal = ::fstat(in_fd, &st) == 0 && S_ISCHR(st.st_mode) && ::isatty(in_fd);
  bool echo_off = false;
  if (terminal) {
    fmt::print(stderr, "Sync key: ");
    std::fflush(stderr);
    echo_off = platform::SetEcho(in_fd, false).has_value();
  }
  auto line = ReadLine(in_fd);
  if (echo_off) {
    (void)platform::SetEcho(in_fd, true);
    fmt::print(stderr, "\n");
  }
  if (!line) return std::unexpected(line.error());
  return std::string(base::TrimSpace(*line));
}

int SyncStatus(const std::string& config_dir) {
  auto rec = config::LoadSync(config_dir);
  if (!rec) {
    fmt::print(stderr, "fernwick sync status: {}\n", ForTerminal(rec.error().message()));
    return kExitFailed;
  }
  std::string_view domain = synckey::kServerURL;
  domain.remove_prefix(domain.find("://") + 3);
  if (!rec->Account) {
    fmt::print("Not connected to {}\n", domain);
    return kExitDone;
  }
  fmt::print("Connected as {} (key ending {})\n", ForTerminal(rec->Account->Username),
             ForTerminal(rec->Account->KeySuffix));
  fmt::print("{}\n", rec->Paused ? "Syncing is paused" : "Syncing is on");
  std::set<int64_t> syncing;
  for (const config::SyncSession& x : rec->SyncSessions) {
    if (x.Enabled) syncing.insert(x.AccountID);
  }
  for (const config::SyncAccountRow& row : rec->Accounts) {
    std::string state = "not set up";
    if (!row.Sync.Enabled && row.Sync.Reason && !row.Sync.Reason->empty()) {
      state = "can't sync: " + ForTerminal(*row.Sync.Reason);
    } else if (syncing.contains(row.AccountID)) {
      state = "syncing";
    }
    fmt::print("  {} ({}, {}): {}\n", ForTerminal(row.Username), ForTerminal(row.Kind), ForTerminal(row.Role), state);
  }
  return kExitDone;
}

int RunSync(platform::SingleInstance& si, const std::string& config_dir, const std::vector<std::string>& args,
            int in_fd) {
  if (args.empty()) return SyncUsage();
  const std::string& w = args[0];
  if (w == "status" && args.size() == 1) return SyncStatus(config_dir);
  if (w == "connect") return Connect(si, args, in_fd);
  if ((w == "disconnect" || w == "pause" || w == "resume") && args.size() == 1) {
    return SendInstanceFrame(si, "sync-" + w, "sync");
  }
  if (w == "setup" && (args.size() == 3 || (args.size() == 4 && args[3] == "--existing"))) {
    return Setup(si, WithoutAt(args[1]), args[2], args.size() == 4, in_fd);
  }
  return SyncUsage();
}

std::optional<int> SyncDispatch(const std::vector<std::string>& args) {
  if (args.empty() || args[0] != "sync") return std::nullopt;
  auto dir = config::Dir();
  if (!dir) {
    fmt::print(stderr, "fernwick sync: cannot resolve the config dir: {}\n", ForTerminal(dir.error().message()));
    return kExitUsage;
  }
  auto si = platform::NewSingleInstance(*dir);
  return RunSync(*si, *dir, std::vector<std::string>(args.begin() + 1, args.end()), STDIN_FILENO);
}

}  // namespace fernwick::client
