#include "core/program/entry/flags.h"

#include <charconv>
#include <functional>

#include <fmt/format.h>

namespace fernwick::fernwick {
namespace {

enum class Kind { kBool, kInt, kString };

struct FlagDef {
  const char* name;
  Kind kind;
  const char* usage;
};

// Sorted by name, as the usage lists them.
constexpr FlagDef kFlags[] = {
    {"after-pid", Kind::kInt, "Internal: wait for this process to exit first (a port change restart)"},
    {"autostart", Kind::kBool, "Internal: started automatically at login (stays quiet in tray)"},
    {"finish-update", Kind::kBool, "Internal: finish an update this binary's previous version started"},
    {"no-tray", Kind::kBool, "Run without system tray (signal-based shutdown)"},
    {"open-dashboard", Kind::kString, "Internal: open this dashboard page once running (after a port change)"},
    {"panel", Kind::kBool, "Internal: the panel's own window, which this system does not have (reports its end)"},
    {"shell-stdin", Kind::kBool,
     "Started by the Fernwick desktop app: read a secret from stdin and serve the app's private listener"},
    {"unregister", Kind::kBool, "Remove the Linux login item (the autostart entry fernwick.desktop), then exit"},
};

// What follows the flags, said once under them.
constexpr std::string_view kAfterFlags =
    "Files and folders named after the flags open in your browser.\n"
    "Sub-commands (serve, trust, wire, session, ...) print their own usage with -h.\n";

bool* BoolField(Flags& f, std::string_view name) {
  if (name == "autostart") return &f.autostart;
  if (name == "finish-update") return &f.finish_update;
  if (name == "no-tray") return &f.no_tray;
  if (name == "panel") return &f.panel;
  if (name == "shell-stdin") return &f.shell_stdin;
  if (name == "unregister") return &f.unregister;
  return nullptr;
}

// Go's strconv.ParseBool.
bool ParseBool(std::string_view s, bool* out) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (s == t) return *out = true, true;
  }
  for (std::string_view t : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (s == t) return *out = false, true;
  }
  return false;
}

}  // namespace

FlagParse ParseFlags(const std::vector<std::string>& args) {
  FlagParse p;
  size_t i = 0;
  for (; i < args.size(); i++) {
    std::string_view a = args[i];
    if (a.size() < 2 || a[0] != '-') break;
    size_t dashes = 1;
    if (a[1] == '-') {
      dashes = 2;
      if (a.size() == 2) {  // "--" ends the flags
        i++;
        p.flags.files_after_dashes = true;
        break;
      }
    }
    std::string_view body = a.substr(dashes);
    if (body.empty() || body[0] == '-' || body[0] == '=') {
      p.error = fmt::format("bad flag syntax: {}", a);
      return p;
    }
    std::string_view name = body, value;
    bool has_value = false;
    if (auto eq = body.find('='); eq != std::string_view::npos) {
      name = body.substr(0, eq);
      value = body.substr(eq + 1);
      has_value = true;
    }
    if (name == "h" || name == "help") {
      p.help = true;
      return p;
    }
    const FlagDef* def = nullptr;
    for (const FlagDef& d : kFlags) {
      if (name == d.name) def = &d;
    }
    if (!def) {
      p.error = fmt::format("flag provided but not defined: -{}", name);
      return p;
    }
    if (def->kind == Kind::kBool) {
      bool v = true;
      if (has_value && !ParseBool(value, &v)) {
        p.error = fmt::format("invalid boolean value \"{}\" for -{}: parse error", value, name);
        return p;
      }
      *BoolField(p.flags, name) = v;
      continue;
    }
    if (!has_value) {
      if (i + 1 >= args.size()) {
        p.error = fmt::format("flag needs an argument: -{}", name);
        return p;
      }
      value = args[++i];
    }
    if (def->kind == Kind::kString) {
      p.flags.open_dashboard = std::string(value);
      continue;
    }
    int n = 0;
    auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc() || ptr != value.data() + value.size()) {
      p.error = fmt::format("invalid value \"{}\" for flag -{}: parse error", value, name);
      return p;
    }
    p.flags.after_pid = n;
  }
  p.flags.files.assign(args.begin() + static_cast<ptrdiff_t>(std::min(i, args.size())), args.end());
  return p;
}

std::string Usage() {
  std::string out = "Usage of fernwick:\n";
  for (const FlagDef& d : kFlags) {
    out += fmt::format("  -{}", d.name);
    if (d.kind == Kind::kInt) out += " int";
    if (d.kind == Kind::kString) out += " string";
    out += fmt::format("\n    \t{}\n", d.usage);
  }
  out += kAfterFlags;
  return out;
}

}  // namespace fernwick::fernwick
