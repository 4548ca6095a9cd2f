#include "core/program/cli/serve_cli.h"

#include <fmt/format.h>

#include "core/program/cli/help.h"
#include "core/shell/planner/refusals.h"
#include "core/system/config/config.h"
#include "core/program/cli/instance_client.h"
#include "core/program/cli/terminal_text.h"
#include "lib/base/encoding.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::client {
namespace {

namespace fp = base::filepath;

constexpr std::string_view kServeUsage = "usage: fernwick serve <folder> [--name <name>]\n";
constexpr std::string_view kStopUsage = "usage: fernwick stop-serving <name>\n";

int ServeCmd(platform::SingleInstance& si, const std::vector<std::string>& args) {
  auto parsed = ParseServeArgs(args);
  if (!parsed) {
    fmt::print(stderr, "{}", kServeUsage);
    return kExitUsage;
  }
  if (!parsed->name.empty() && !config::ValidServedName(parsed->name)) {
    fmt::print("{}\n", appcore::RefusalMessage(shellapi::Refusal::Of("name-invalid"), "linux"));
    return kExitRefused;
  }
  auto abs = fp::Abs(parsed->folder);
  if (!abs) {
    fmt::print(stderr, "fernwick serve: cannot resolve {}: {}\n", ForTerminal(parsed->folder),
               ForTerminal(abs.error().message()));
    return kExitUsage;
  }
  std::string line = "serve " + (parsed->name.empty() ? std::string("-") : parsed->name) + " " +
                     base::Base64RawURLEncode(*abs);
  // A path too long for one command line cannot be served by name; say so
  // here rather than as a core that is not running.
  if (!SendableLine(line)) {
    fmt::print(stderr, "fernwick serve: the path of {} is too long to send to Fernwick\n", ForTerminal(parsed->folder));
    return kExitUsage;
  }
  return SendInstanceFrame(si, line, "serve");
}

int StopServingCmd(platform::SingleInstance& si, const std::vector<std::string>& args) {
  if (args.size() != 1 || args[0].empty()) {
    fmt::print(stderr, "{}", kStopUsage);
    return kExitUsage;
  }
  const std::string& name = args[0];
  // No served name holds a space, a control byte or a non-ASCII byte, and
  // such a name cannot travel on the socket: it names no served folder.
  if (!SendableLine(name) || name.find(' ') != std::string::npos) {
    fmt::print("No served folder is named {}.\n", ForTerminal(name));
    return kExitRefused;
  }
  return SendInstanceFrame(si, "stop-serving " + name, "serve");
}

}  // namespace

std::optional<ServeArgs> ParseServeArgs(const std::vector<std::string>& args) {
  ServeArgs out;
  bool have_folder = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--name") {
      if (i + 1 >= args.size() || !out.name.empty()) return std::nullopt;
      out.name = args[++i];
    } else if (base::HasPrefix(a, "--name=")) {
      if (!out.name.empty()) return std::nullopt;
      out.name = a.substr(7);
    } else if (base::HasPrefix(a, "-") && a != "-") {
      return std::nullopt;
    } else {
      if (have_folder) return std::nullopt;
      out.folder = a;
      have_folder = true;
    }
  }
  if (out.folder.empty()) return std::nullopt;
  return out;
}

std::optional<int> ServeDispatch(const std::vector<std::string>& args) {
  if (args.empty() || (args[0] != "serve" && args[0] != "stop-serving")) return std::nullopt;
  if (HelpAsked(args, 1)) return PrintHelp(args[0] == "serve" ? kServeUsage : kStopUsage);
  auto dir = config::Dir();
  if (!dir) {
    fmt::print(stderr, "fernwick {}: cannot resolve the config dir: {}\n", args[0], ForTerminal(dir.error().message()));
    return kExitUsage;
  }
  auto si = platform::NewSingleInstance(*dir);
  std::vector<std::string> rest(args.begin() + 1, args.end());
  return args[0] == "serve" ? ServeCmd(*si, rest) : StopServingCmd(*si, rest);
}

}  // namespace fernwick::client
