#include "core/program/cli/forward_app.h"
#include "core/program/cli/terminal_text.h"

#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "core/apps/launcher_paths/linux_paths.h"
#include "core/system/config/config.h"
#include "core/system/detached/detached.h"
#include "lib/base/filepath.h"

namespace fernwick::client {
namespace {

namespace fp = base::filepath;

constexpr std::string_view kNotAnswered = "the running instance did not answer the command";
constexpr size_t kMaxToken = 200;

bool InstallID(const std::string& s) {
  if (s.size() != 16) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// 1 to 200 printable bytes without spaces.
bool SendableToken(const std::string& t) {
  if (t.empty() || t.size() > kMaxToken) return false;
  for (unsigned char c : t) {
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> ForwardAppLine(const std::vector<std::string>& args,
                                          const std::function<std::string(const std::string&)>& env) {
  if (args.size() != 1 || !InstallID(args[0])) return std::nullopt;
  std::string line = "open-app " + args[0];
  std::string token = env("XDG_ACTIVATION_TOKEN");
  if (token.empty()) token = env("DESKTOP_STARTUP_ID");
  if (SendableToken(token)) line += " " + token;
  return line;
}

int RunForwardApp(const std::vector<std::string>& args, platform::SingleInstance& si, const ForwardApp& f) {
  std::optional<std::string> line = ForwardAppLine(args, f.env);
  if (!line) {
    fmt::print(f.err, "{}\n", kForwardUsage);
    return 2;
  }
  const auto deadline = std::chrono::steady_clock::now() + f.limit;
  bool started = false;
  auto timed_out = [&] {
    if (std::chrono::steady_clock::now() < deadline) return false;
    fmt::print(f.err, "fernwick --app: Fernwick did not start in time\n");
    return true;
  };
  for (;;) {
    auto answer = si.SendCommand(*line);
    if (answer) {
      if (*answer == "ok") return 0;
      if (*answer != "starting") {
        fmt::print(f.err, "fernwick --app: {}\n", ForTerminal(*answer));
        return 1;
      }
    } else if (answer.error().message() == kNotAnswered) {
      fmt::print(f.err, "fernwick --app: the running Fernwick cannot open apps; update it\n");
      return 1;
    } else if (!started) {
      started = true;
      if (auto st = f.start(); !st) {
        fmt::print(f.err, "fernwick --app: could not start Fernwick: {}\n", ForTerminal(st.error().message()));
        return 1;
      }
    }
    if (timed_out()) return 1;
    std::this_thread::sleep_for(f.step);
  }
}

base::Status StartHostForApp() {
  auto self = update::InstallPath();
  if (!self) return std::unexpected(self.error());
  std::string program = pageapps::HostProgram(*self);
  return update::StartDetached(program, {"--autostart"});
}

int ForwardAppDispatch(const std::vector<std::string>& args) {
  auto dir = config::Dir();
  if (!dir) {
    fmt::print(stderr, "fernwick --app: cannot resolve the config dir: {}\n", ForTerminal(dir.error().message()));
    return 1;
  }
  std::unique_ptr<platform::SingleInstance> si = platform::NewSingleInstance(*dir);
  ForwardApp f;
  f.start = StartHostForApp;
  f.env = [](const std::string& name) {
    const char* v = std::getenv(name.c_str());
    return v ? std::string(v) : std::string();
  };
  return RunForwardApp(args, *si, f);
}

}  // namespace fernwick::client
