#include "core/program/cli/trust_cli.h"

#include "core/agents/ai_tools/store.h"

#include <fmt/format.h>

#include "core/program/cli/help.h"
#include "core/program/cli/terminal_text.h"
#include "core/trust/code_identity/codeset.h"
#include "core/system/config/config.h"
#include "core/system/platform/download_mark.h"
#include "core/trust/tiers/store.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::client {
namespace {

namespace fp = base::filepath;

constexpr std::string_view kTrustUsage =
    "usage: fernwick trust <file>\n"
    "   or: fernwick untrust <file>\n"
    "   or: fernwick developer-mode [on|off]\n"
    "\n"
    "trust           Trust a file like one you made\n"
    "untrust         Clear your saved choice for a file\n"
    "developer-mode  Show or set developer mode\n";

int TrustUsage() {
  fmt::print(stderr, "{}", kTrustUsage);
  return 1;
}

int DeveloperMode(const tier::Store& store, const std::vector<std::string>& args) {
  if (args.size() == 2) {
    if (args[1] != "on" && args[1] != "off") return TrustUsage();
    if (auto st = store.SetDeveloper(args[1] == "on"); !st) {
      fmt::print(stderr, "fernwick developer-mode: {}\n", ForTerminal(st.error().message()));
      return 2;
    }
  }
  if (store.Developer()) {
    fmt::print("Developer mode is on. Local HTML files you open that were not downloaded count as yours.\n");
  } else {
    fmt::print("Developer mode is off.\n");
  }
  return 0;
}

int Untrust(const std::string& config_dir, const tier::Store& store, const std::string& file) {
  std::string path = tier::ClosedPath(file);
  std::string hash;
  if (auto t = TrustTarget(file)) hash = t->hash;
  if (auto st = store.Forget(path, hash); !st) {
    fmt::print(stderr, "fernwick untrust: {}\n", ForTerminal(st.error().message()));
    return 2;
  }
  // The folder a document let agents use goes with its trust; a store that
  // cannot be opened is passed over.
  if (auto ai = aitools::Store::Open(fp::Join(config_dir, "aitools"))) {
    if (auto st = ai->ForgetFolder(path); !st) {
      fmt::print(stderr, "fernwick untrust: {}\n", ForTerminal(st.error().message()));
      return 2;
    }
  }
  fmt::print("Cleared your saved choice for {}. Fernwick will ask before it uses your files.\n",
             ForTerminal(fp::Base(path)));
  return 0;
}

int Trust(const tier::Store& store, const std::string& file) {
  auto target = TrustTarget(file);
  if (!target) {
    fmt::print(stderr, "fernwick trust: {}\n", ForTerminal(target.error().message()));
    return 2;
  }
  bool marked = store.Seen(target->path).first.downloaded;
  if (!marked) {
    auto digest = platform::MarkDigest(target->path);
    marked = digest && !digest->empty();
  }
  // A record that was not written must not be reported as trusted.
  if (auto st = store.TrustPath(target->path, marked, "command"); !st) {
    fmt::print(stderr, "fernwick trust: {}\n", ForTerminal(st.error().message()));
    return 2;
  }
  // Code that loads what can change underneath it is trusted by its path only.
  if (target->parts > 0 && !target->unpinned) {
    if (auto st = store.TrustCodeViaPath(target->hash, target->path, "command"); !st) {
      fmt::print(stderr, "fernwick trust: {}\n", ForTerminal(st.error().message()));
      return 2;
    }
  }
  fmt::print("Fernwick now treats {} like a file you made. Any file with the same code runs without asking.\n",
             ForTerminal(fp::Base(target->path)));
  return 0;
}

}  // namespace

base::Result<TrustTargetFile> TrustTarget(const std::string& file) {
  std::string abs = TRY(fp::Abs(file));
  auto resolved = fp::EvalSymlinks(abs);
  if (!resolved) return base::Fail(fmt::format("cannot find {}", file));
  std::string path = fp::Clean(*resolved);
  auto info = base::Stat(path);
  if (!info || !info->is_regular) return base::Fail(fmt::format("{} is not a file", file));
  if (info->size > kTrustFileLimit) return base::Fail(fmt::format("{} is larger than Fernwick opens", file));
  std::string text = TRY(base::ReadFileLimited(path, kTrustFileLimit));
  auto set = codeset::Of(text);
  if (!set) return base::Fail(fmt::format("cannot read {} as HTML: {}", file, set.error().message()));
  return TrustTargetFile{.path = path,
                         .hash = tier::BoundCode(*set),
                         .parts = set->Parts + set->PartsV2,
                         .unpinned = tier::ReachesUnpinned(*set)};
}

std::optional<int> TrustDispatch(const std::vector<std::string>& args) {
  if (args.empty()) return std::nullopt;
  const std::string& w = args[0];
  if (w != "trust" && w != "untrust" && w != "developer-mode" && w != "programs") return std::nullopt;
  if (HelpAsked(args, 1)) return PrintHelp(kTrustUsage);
  auto dir = config::Dir();
  if (!dir) {
    fmt::print(stderr, "fernwick {}: cannot resolve the config dir: {}\n", w, ForTerminal(dir.error().message()));
    return 2;
  }
  return RunTrust(*dir, args);
}

int RunTrust(const std::string& config_dir, const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) return TrustUsage();
  const std::string& w = args[0];
  auto store = tier::Store::Open(fp::Join(config_dir, "trust"));
  if (!store) {
    fmt::print(stderr, "fernwick {}: cannot open the trust record: {}\n", w, ForTerminal(store.error().message()));
    return 2;
  }
  if (w == "programs") {
    fmt::print(stderr,
               "Fernwick no longer runs programs. Choose Install an app\u2026 in Fernwick's tray menu to install "
               "an HTML file app instead.\n");
    return 2;
  }
  if (w == "developer-mode") return DeveloperMode(*store, args);
  if (args.size() < 2) return TrustUsage();
  if (w == "untrust") return Untrust(config_dir, *store, args[1]);
  return Trust(*store, args[1]);
}

}  // namespace fernwick::client
