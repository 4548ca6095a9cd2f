#include "core/program/cli/update_now.h"

#include <fmt/format.h>

#include "core/program/cli/help.h"
#include "core/system/config/config.h"
#include "core/program/cli/version.h"
#include "core/program/cli/instance_client.h"
#include "core/program/cli/terminal_text.h"
#include "core/carried/css_compiler/carried.h"
#include "core/sync/service_program/carried.h"
#include "lib/base/quote.h"
#include "lib/base/strings.h"

namespace fernwick::client {
namespace {

constexpr std::string_view kUpdateNowUsage = "usage: fernwick update-now --version X.Y.Z\n";

// The usage text of an update command; empty for any other word.
std::string_view UsageOf(std::string_view word) {
  if (word == "update-info") return "usage: fernwick update-info\n";
  if (word == "update-now") return kUpdateNowUsage;
  if (word == "update-confirm") return "usage: fernwick update-confirm\n";
  if (word == "update-prepare") return "usage: fernwick update-prepare X.Y.Z PID restart|quit [force]\n";
  if (word == "update-abort") return "usage: fernwick update-abort TXID\n";
  if (word == "update-status") return "usage: fernwick update-status\n";
  return "";
}

constexpr std::string_view kChannel = "stable";
// "service": whether this link carries the service program's archive (the
// product's does not); "tailwind": the utility-CSS compiler, carried unless
// the build was made without its npm modules.

std::optional<std::vector<int>> VersionFields(std::string_view v) {
  std::vector<int> out;
  for (const std::string& f : base::Split(v, ".")) {
    if (f.empty() || f.size() > 9) return std::nullopt;
    int n = 0;
    for (char c : f) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    out.push_back(n);
  }
  return out;
}

// Negative, zero or positive as a is older, the same or newer than b; missing
// fields count 0.
int CompareVersions(std::string_view a, std::string_view b) {
  auto fa = VersionFields(a).value_or(std::vector<int>{});
  auto fb = VersionFields(b).value_or(std::vector<int>{});
  for (size_t i = 0; i < std::max(fa.size(), fb.size()); ++i) {
    int x = i < fa.size() ? fa[i] : 0, y = i < fb.size() ? fb[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

int RunUpdateInfo(const std::vector<std::string>& rest) {
  if (!rest.empty()) {
    fmt::print(stderr, "usage: fernwick update-info\n");
    return kExitUsage;
  }
  fmt::print("{}\n", UpdateInfoJSON());
  return kExitDone;
}

// Sends word and rest once; success words give 0, "starting" 6, others 3.
int RunHostCommand(platform::SingleInstance& si, const std::string& word, const std::vector<std::string>& rest,
                   std::initializer_list<std::string_view> success) {
  std::string line = word;
  for (const std::string& r : rest) line += " " + r;
  if (!SendableLine(line)) {
    fmt::print(stderr, "fernwick {}: the arguments must be printable ASCII, at most 4096 bytes in all\n", word);
    return kExitUsage;
  }
  InstanceReply r = InstanceAnswerOnce(si, line, word);
  if (!r.answer) return r.code;
  fmt::print("{}\n", ForTerminal(*r.answer));
  if (*r.answer == "starting") return kExitStarting;
  std::string first = r.answer->substr(0, r.answer->find(' '));
  for (std::string_view s : success) {
    if (first == s) return kExitDone;
  }
  return kExitRefused;
}

int RunUpdateConfirm(platform::SingleInstance& si, const std::vector<std::string>& rest) {
  if (!rest.empty()) {
    fmt::print(stderr, "usage: fernwick update-confirm\n");
    return kExitUsage;
  }
  InstanceReply r = InstanceAnswerOnce(si, "update-confirm", "update-confirm");
  if (!r.answer) return r.code;
  fmt::print("{}\n", ForTerminal(*r.answer));
  if (*r.answer == "starting") return kExitStarting;
  return *r.answer == "confirmed" ? kExitDone : kExitRefused;
}

int RunUpdateNow(platform::SingleInstance& si, const std::vector<std::string>& rest) {
  constexpr std::string_view kUsage = kUpdateNowUsage;
  std::string version;
  bool flag_error = false;
  for (size_t i = 0; i < rest.size() && !flag_error; ++i) {
    std::string a = rest[i];
    if (base::HasPrefix(a, "--")) a.erase(0, 1);
    if (a == "-version") {
      if (i + 1 >= rest.size()) {
        fmt::print(stderr, "flag needs an argument: -version\n");
        flag_error = true;
      } else {
        version = rest[++i];
      }
    } else if (base::HasPrefix(a, "-version=")) {
      version = a.substr(9);
    } else if (base::HasPrefix(a, "-") && a != "-") {
      fmt::print(stderr, "flag provided but not defined: {}\n", ForTerminal(base::TrimLeft(a, "-").insert(0, "-")));
      flag_error = true;
    } else {
      flag_error = true;  // a positional argument
    }
  }
  if (flag_error || !ValidUpdateVersion(version)) {
    fmt::print(stderr, "{}", kUsage);
    return kExitUsage;
  }
  InstanceReply r = InstanceAnswerOnce(si, "update-now " + version, "update-now");
  if (!r.answer) return r.code;
  const std::string& answer = *r.answer;
  fmt::print("{}\n", ForTerminal(answer));
  if (answer == "accepted" || answer == "already " + version) return kExitDone;
  if (answer == "starting" || answer == "checking") return kExitStarting;
  if (base::HasPrefix(answer, "failed ")) return kExitFailed;
  return kExitRefused;
}

}  // namespace

std::string UpdateInfoJSON() {
  return fmt::format(R"({{"version":"{}","channel":"{}","service":{},"tailwind":{}}})", kVersion, kChannel,
                     !servicerun::CarriedBundle().archive.empty(), !tailwind::CarriedProgram().empty());
}

bool ValidUpdateVersion(std::string_view version) {
  auto f = VersionFields(version);
  return f && f->size() == 3;
}

std::optional<int> UpdateNowDispatch(const std::vector<std::string>& args) {
  if (args.empty()) return std::nullopt;
  const std::string& word = args[0];
  std::string_view usage = UsageOf(word);
  if (usage.empty()) return std::nullopt;
  if (HelpAsked(args, 1)) return PrintHelp(usage);
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (word == "update-info") return RunUpdateInfo(rest);
  auto dir = config::Dir();
  if (!dir) {
    fmt::print(stderr, "fernwick {}: cannot resolve the config dir: {}\n", word, ForTerminal(dir.error().message()));
    return kExitUsage;
  }
  auto si = platform::NewSingleInstance(*dir);
  if (word == "update-prepare" && rest.empty()) {
    fmt::print(stderr, "usage: fernwick update-prepare X.Y.Z PID restart|quit [force]\n");
    return kExitUsage;
  }
  if (word == "update-abort" && rest.empty()) {
    fmt::print(stderr, "usage: fernwick update-abort TXID\n");
    return kExitUsage;
  }
  if (word == "update-prepare") return RunHostCommand(*si, word, rest, {"prepared"});
  if (word == "update-abort") return RunHostCommand(*si, word, rest, {"aborted"});
  if (word == "update-status") return RunHostCommand(*si, word, rest, {"ok", "off", "failed"});
  if (word == "update-confirm") return RunUpdateConfirm(*si, rest);
  return RunUpdateNow(*si, rest);
}

std::string UpdateNow(std::string_view version, std::string_view running, std::string_view off_reason) {
  if (!ValidUpdateVersion(version)) return "refused " + base::Quote(version) + " is not X.Y.Z";
  if (version == running) return "already " + std::string(running);
  if (CompareVersions(version, running) <= 0) {
    return fmt::format("refused v{} is not newer than the running v{}", version, running);
  }
  if (!off_reason.empty()) return "refused self-update is off: " + std::string(off_reason);
  return "refused this build does not update itself";
}

}  // namespace fernwick::client
