#include "core/program/cli/session_cli.h"

#include "core/program/cli/help.h"
#include "core/agents/session_links/store.h"

#include <map>

#include <fmt/format.h>

#include "core/system/config/config.h"
#include "core/program/cli/trust_cli.h"
#include "core/program/cli/terminal_text.h"
#include "core/trust/tiers/store.h"
#include "core/system/platform/download_mark.h"
#include "core/system/platform/folder_identity.h"
#include "lib/base/filepath.h"
#include "lib/base/quote.h"
#include "lib/base/strings.h"

namespace fernwick::client {
namespace {

namespace fp = base::filepath;

constexpr std::string_view kSessionUsage =
    "usage: fernwick session bind <file> --kind <claude|agy> --session <uuid> [--cwd <dir>] [--name <label>] "
    "[--on-notify <command>]\n"
    "   or: fernwick session unbind <file>\n"
    "\n"
    "bind    Link an HTML file to the agent session working on it\n"
    "unbind  Clear the link an HTML file has\n";

constexpr const char* kFlagNames[] = {"kind", "session", "cwd", "name", "on-notify"};

int SessionUsage() {
  fmt::print(stderr, "{}", kSessionUsage);
  return 1;
}

struct BindFlags {
  std::map<std::string, std::string> values;
  std::vector<std::string> positional;
};

// Reads flags from args[from] on, as the standard flag syntax has them
// (-name value, --name=value), up to the first argument that is no flag.
std::optional<BindFlags> ParseBindFlags(const std::vector<std::string>& args, size_t from) {
  BindFlags out;
  size_t i = from;
  for (; i < args.size(); ++i) {
    std::string a = args[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (a.size() < 2 || a[0] != '-') break;
    a.erase(0, a[1] == '-' ? 2 : 1);
    std::string name = a, value;
    bool has_value = false;
    if (auto eq = a.find('='); eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      has_value = true;
    }
    bool known = false;
    for (const char* k : kFlagNames) known = known || name == k;
    if (!known) {
      fmt::print(stderr, "flag provided but not defined: -{}\n", ForTerminal(name));
      return std::nullopt;
    }
    if (!has_value) {
      if (i + 1 >= args.size()) {
        fmt::print(stderr, "flag needs an argument: -{}\n", ForTerminal(name));
        return std::nullopt;
      }
      value = args[++i];
    }
    out.values[name] = value;
  }
  for (; i < args.size(); ++i) out.positional.push_back(args[i]);
  return out;
}

// The text may name the file and carry what a store said of it.
int Fail(std::string_view text) {
  fmt::print(stderr, "fernwick session bind: {}\n", ForTerminal(text));
  return 2;
}

// The file's owner: "yours" unless it carries a download mark that its
// "mine" record does not cover.
base::Result<std::string> DecideOwner(const tier::Store& store, const std::string& path, std::string* mark) {
  *mark = TRY(platform::MarkDigest(path));
  if (mark->empty()) return std::string("yours");
  auto [mine, found] = store.PathTrust(path);
  if (found && mine.marked) return std::string("yours");
  return std::string("elsewhere");
}

int Bind(const std::string& config_dir, const std::vector<std::string>& args) {
  // args[0] is "bind".
  std::string file;
  std::optional<BindFlags> flags;
  if (args.size() >= 2 && !base::HasPrefix(args[1], "-")) {
    file = args[1];
    flags = ParseBindFlags(args, 2);
    if (!flags) return 1;
    if (flags->positional.size() > 1) return SessionUsage();
  } else {
    flags = ParseBindFlags(args, 1);
    if (!flags) return 1;
    if (flags->positional.size() != 1) return SessionUsage();
    file = flags->positional[0];
  }
  auto& v = flags->values;
  if (file.empty() || v["kind"].empty() || v["session"].empty()) return SessionUsage();
  if (v["kind"] != "claude" && v["kind"] != "agy") {
    return Fail(fmt::format("{} is not an agent program. Use claude or agy.", base::Quote(v["kind"])));
  }
  if (!base::IsLowerUUID(v["session"])) return Fail(fmt::format("{} is not a session id.", base::Quote(v["session"])));
  if (!sessionbind::ValidOnNotify(v["on-notify"])) {
    return Fail(fmt::format("{} is not a command Fernwick runs.", base::Quote(v["on-notify"])));
  }
  auto target = TrustTarget(file);
  if (!target) return Fail(target.error().message());
  const std::string& path = target->path;
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7F) return Fail(fmt::format("{} is not a valid file path.", base::Quote(path)));
  }
  auto identity = [](const std::string& p) { return platform::DirIdentity(p); };
  if (auto base_dir = config::BaseDir()) {
    if (auto loaded = config::LoadFrom(*base_dir, identity); loaded && loaded->config->SharedOn(path, identity)) {
      return Fail(fmt::format("Fernwick will not link {} because its folder is shared.", fp::Base(path)));
    }
  }
  // This build keeps no installed-apps store, so no file is an installed
  // app's document.
  auto store = tier::Store::Open(fp::Join(config_dir, "trust"));
  if (!store) return Fail("cannot open the trust record: " + store.error().message());
  std::string mark;
  auto owner = DecideOwner(*store, path, &mark);
  if (!owner) return Fail(owner.error().message());
  if (*owner != "yours") {
    return Fail(fmt::format("Fernwick only links a file you made, and {} is a download.", fp::Base(path)));
  }
  if (!store->PathTrust(path).second) {
    bool marked = !mark.empty() || store->Seen(path).first.downloaded;
    if (auto st = store->NoteSeen(path, marked); !st) return Fail(st.error().message());
    if (auto st = store->TrustPath(path, marked, "command"); !st) return Fail(st.error().message());
  }
  sessionbind::Binding b;
  b.path = path;
  b.kind = v["kind"];
  b.session = v["session"];
  b.cwd = v["cwd"];
  b.name = v["name"];
  b.on_notify = v["on-notify"];
  b.source = "cli";
  b.mark = mark;
  sessionbind::Store bindings(fp::Join(config_dir, "agent", "bindings.json"));
  auto stored = bindings.Put(std::move(b));
  if (!stored) return Fail(stored.error().message());
  fmt::print("{} -> {}:{}\n", ForTerminal(stored->path), stored->kind, stored->session);
  return 0;
}

int Unbind(const std::string& config_dir, const std::vector<std::string>& args) {
  if (args.size() != 2) return SessionUsage();
  std::string path;
  if (auto t = TrustTarget(args[1])) {
    path = t->path;
  } else {
    path = tier::ClosedPath(args[1]);
  }
  sessionbind::Store bindings(fp::Join(config_dir, "agent", "bindings.json"));
  auto removed = bindings.DeletePath(path);
  if (!removed) {
    fmt::print(stderr, "fernwick session unbind: {}\n", ForTerminal(removed.error().message()));
    return 2;
  }
  if (*removed) {
    fmt::print("Cleared the agent session link for {}.\n", ForTerminal(fp::Base(path)));
  } else {
    fmt::print("{} had no agent session linked to it.\n", ForTerminal(fp::Base(path)));
  }
  return 0;
}

}  // namespace

std::optional<int> SessionDispatch(const std::vector<std::string>& args) {
  if (args.empty() || args[0] != "session") return std::nullopt;
  if (HelpAsked(args, 1)) return PrintHelp(kSessionUsage);
  auto dir = config::Dir();
  if (!dir) {
    fmt::print(stderr, "fernwick session: cannot resolve the config dir: {}\n", ForTerminal(dir.error().message()));
    return 2;
  }
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (!rest.empty() && rest[0] == "bind") return Bind(*dir, rest);
  if (!rest.empty() && rest[0] == "unbind") return Unbind(*dir, rest);
  return SessionUsage();
}

}  // namespace fernwick::client
