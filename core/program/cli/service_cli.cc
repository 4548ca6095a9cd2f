#include "core/program/cli/service_cli.h"

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "core/program/cli/help.h"
#include "core/system/config/config.h"
#include "core/program/cli/instance_client.h"
#include "core/program/cli/terminal_text.h"
#include "lib/base/encoding.h"
#include "lib/base/filepath.h"

namespace fernwick::client {
namespace {

namespace fp = base::filepath;

constexpr std::string_view kServiceUsage = "usage: fernwick service install <file>\n";
constexpr auto kPollEvery = std::chrono::milliseconds(500);
constexpr auto kAnswerLimit = std::chrono::minutes(10);

}  // namespace

std::optional<int> ServiceDispatch(const std::vector<std::string>& args) {
  if (args.empty() || args[0] != "service") return std::nullopt;
  if (HelpAsked(args, 1)) return PrintHelp(kServiceUsage);
  auto dir = config::Dir();
  if (!dir) {
    fmt::print(stderr, "fernwick service: cannot resolve the config dir: {}\n", ForTerminal(dir.error().message()));
    return kExitUsage;
  }
  if (args.size() != 3 || args[1] != "install" || args[2].empty()) {
    fmt::print(stderr, "{}", kServiceUsage);
    return kExitUsage;
  }
  auto abs = fp::Abs(args[2]);
  if (!abs) {
    fmt::print(stderr, "fernwick service install: cannot resolve {}: {}\n", ForTerminal(args[2]),
               ForTerminal(abs.error().message()));
    return kExitUsage;
  }
  std::string encoded = base::Base64RawURLEncode(*abs);
  if (!SendableLine("service-install-status " + encoded)) {
    fmt::print(stderr, "fernwick service install: the path of {} is too long to send to Fernwick\n",
               ForTerminal(args[2]));
    return kExitUsage;
  }
  auto si = platform::NewSingleInstance(*dir);
  InstanceReply r = InstanceAnswer(*si, "service-install " + encoded, "service install");
  if (!r.answer) return r.code;
  if (*r.answer != "asking") return PrintServeAnswer(*r.answer);
  fmt::print("Fernwick is asking whether to install {} as a background service. Answer the question in Fernwick.\n",
             ForTerminal(fp::Base(*abs)));
  std::fflush(stdout);
  auto until = std::chrono::steady_clock::now() + kAnswerLimit;
  while (std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(kPollEvery);
    r = InstanceAnswer(*si, "service-install-status " + encoded, "service install");
    if (!r.answer) return r.code;
    if (*r.answer != "asking") return PrintServeAnswer(*r.answer);
  }
  fmt::print(stderr, "Still no answer. The install question is open in Fernwick.\n");
  return kExitFailed;
}

}  // namespace fernwick::client
