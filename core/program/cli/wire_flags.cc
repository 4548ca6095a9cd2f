#include "core/program/cli/wire_flags.h"
#include "core/program/cli/terminal_text.h"

#include <charconv>

#include <fmt/format.h>

#include "lib/base/quote.h"

namespace fernwick::client {

namespace {

constexpr std::string_view kWireUsage =
    "fernwick wire — talk to one open Fernwick file from this terminal\n"
    "\n"
    "  fernwick wire serve  <file> [--protocol=jsonl] -- <cmd> [args...]   run <cmd> for every request\n"
    "  fernwick wire listen <file> [--handler]                             print frames as JSON lines\n"
    "  fernwick wire send   <file> --type <type> ...                       send one frame, payload on stdin\n"
    "  fernwick wire where  <file>                                         print the origin serving <file>\n"
    "\n"
    "Flags may come before or after <file>.\n"
    "\n"
    "Every command takes --origin <url>: a Fernwick site's address as the browser shows it\n"
    "(http://notes.localhost:1212), which reaches a file whose folder Fernwick remembers no\n"
    "origin for, such as a file loose in your home folder. --port <n> names a Corvanta Local\n"
    "origin, which has no host name.\n"
    "\n"
    "serve runs <cmd> once for every request a page sends, at most 8 at once, with the request\n"
    "frame on its standard input and FERNWICK_WIRE_FILE (the file) and FERNWICK_WIRE_ID (the\n"
    "request id) in its environment. Each line it prints is sent to the page as a status; exit\n"
    "status 0 ends the request as done, any other as an error. A cancel from the page stops it.\n"
    "\n"
    "--protocol=jsonl makes <cmd> speak the helper protocol instead: it reads the request with\n"
    "\"helperProtocol\":1 added and prints one JSON object per line (status, result or error),\n"
    "runs in the file's folder and has 5 minutes per request (5 seconds for a wire/describe).\n"
    "\n"
    "listen is an observer unless --handler is given. The handler slot is exclusive; while it is\n"
    "held Fernwick keeps watching the file even when no tab has it open.\n"
    "\n"
    "Frames go to standard output, one JSON object per line; everything else goes to standard\n"
    "error.\n"
    "\n"
    "Exit codes: 1 usage or a bad argument; 2 no origin answered (Fernwick is not running, or\n"
    "has never served the file's folder); 3 the address is held by the recovery page; 4 no site\n"
    "is serving the file; 5 the handler slot is taken; 6 refused, or where gave up; 7 send\n"
    "reached no handler; 8 both Fernwick and Corvanta Local serve the file: pass --origin or\n"
    "--port to choose one.\n";

enum class Kind { kInt, kText, kBool };

struct FlagDef {
  std::string_view name;
  Kind kind;
};

std::vector<FlagDef> FlagsOf(const std::string& command) {
  std::vector<FlagDef> defs = {{"port", Kind::kInt}, {"origin", Kind::kText}};
  if (command == "listen") defs.push_back({"handler", Kind::kBool});
  if (command == "send") {
    defs.push_back({"type", Kind::kText});
    defs.push_back({"id", Kind::kText});
    defs.push_back({"text", Kind::kText});
  }
  if (command == "serve") defs.push_back({"protocol", Kind::kText});
  return defs;
}

std::optional<bool> ParseBool(std::string_view v) {
  if (v == "1" || v == "t" || v == "T" || v == "true" || v == "TRUE" || v == "True") return true;
  if (v == "0" || v == "f" || v == "F" || v == "false" || v == "FALSE" || v == "False") return false;
  return std::nullopt;
}

// Sets one flag; an error text, or "".
std::string Set(WireFlags& f, const FlagDef& d, const std::string& value) {
  if (d.kind == Kind::kInt) {
    int v = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
    if (ec != std::errc() || end != value.data() + value.size() || value.empty()) {
      return fmt::format("invalid value {} for flag -{}: parse error", base::Quote(value), d.name);
    }
    f.port = v;
  } else if (d.kind == Kind::kBool) {
    auto b = ParseBool(value);
    if (!b) return fmt::format("invalid boolean value {} for -{}: parse error", base::Quote(value), d.name);
    f.handler = *b;
  } else if (d.name == "origin") {
    f.origin = value;
  } else if (d.name == "type") {
    f.type = value;
  } else if (d.name == "id") {
    f.id = value;
  } else if (d.name == "text") {
    f.text = value;
  } else if (d.name == "protocol") {
    f.protocol = value;
  }
  return "";
}

}  // namespace

const std::string& WireUsage() {
  static const std::string usage(kWireUsage);
  return usage;
}

std::optional<WireFlags> WireParseFlags(const std::string& command, const std::vector<std::string>& args,
                                        std::FILE* err) {
  std::vector<FlagDef> defs = FlagsOf(command);
  WireFlags f;
  auto fail = [&](const std::string& text) -> std::optional<WireFlags> {
    fmt::print(err, "{}\n{}", ForTerminal(text), WireUsage());
    return std::nullopt;
  };
  size_t i = 0;
  while (i < args.size()) {
    const std::string& a = args[i];
    if (a == "--") {
      for (++i; i < args.size(); ++i) f.positional.push_back(args[i]);
      break;
    }
    if (a.size() < 2 || a[0] != '-') {
      f.positional.push_back(a);
      ++i;
      continue;
    }
    std::string body = a.substr(a[1] == '-' ? 2 : 1);
    if (body.empty() || body[0] == '-' || body[0] == '=') return fail("bad flag syntax: " + a);
    std::string name = body, value;
    bool has_value = false;
    if (auto eq = body.find('='); eq != std::string::npos) {
      name = body.substr(0, eq);
      value = body.substr(eq + 1);
      has_value = true;
    }
    if (name == "h" || name == "help") {
      fmt::print(err, "{}", WireUsage());
      return std::nullopt;
    }
    const FlagDef* def = nullptr;
    for (const auto& d : defs) def = d.name == name ? &d : def;
    if (!def) return fail("flag provided but not defined: -" + name);
    ++i;
    if (def->kind == Kind::kBool && !has_value) {
      value = "true";
    } else if (!has_value) {
      if (i >= args.size()) return fail("flag needs an argument: -" + name);
      value = args[i++];
    }
    if (std::string e = Set(f, *def, value); !e.empty()) return fail(e);
  }
  return f;
}

}  // namespace fernwick::client
