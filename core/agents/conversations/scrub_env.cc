// The environment of agent runs and the lookup of their programs on it.
#include <algorithm>

#include "core/agents/conversations/transport.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::sessions {
namespace {

bool Dropped(std::string_view name) {
  for (std::string_view p : {"CLAUDE_CODE_", "CMUX_", "FERNWICK_WIRE_", "ANTIGRAVITY_"}) {
    if (base::HasPrefix(name, p)) return true;
  }
  return name == "CLAUDECODE" || name == "CLAUDE_PID";
}

bool ExecutableFile(const std::string& path) {
  auto info = base::Stat(path);
  return info && !info->is_dir && (info->mode & 0111) != 0;
}

}  // namespace

std::vector<std::string> ScrubEnv(const std::vector<std::string>& env, const std::string& home) {
  std::vector<std::string> out;
  std::string path;
  for (const std::string& e : env) {
    size_t eq = e.find('=');
    if (eq == std::string::npos) {
      out.push_back(e);
      continue;
    }
    std::string_view name = std::string_view(e).substr(0, eq);
    if (Dropped(name)) continue;
    if (base::EqualFold(name, "PATH")) {
      path = e.substr(eq + 1);
      continue;
    }
    out.push_back(e);
  }
  std::vector<std::string> parts = path.empty() ? std::vector<std::string>{} : base::Split(path, ":");
  std::vector<std::string> front;
  std::vector<std::string> wanted;
  if (!home.empty()) wanted.push_back(base::filepath::Join(home, ".local", "bin"));
  wanted.emplace_back("/opt/homebrew/bin");
  for (const std::string& w : wanted) {
    if (std::find(parts.begin(), parts.end(), w) == parts.end()) front.push_back(w);
  }
  front.insert(front.end(), parts.begin(), parts.end());
  out.push_back("PATH=" + base::Join(front, ":"));
  out.emplace_back("RUNLOFT_IGNORE=1");
  out.emplace_back("DISABLE_AUTOUPDATER=1");
  out.emplace_back("AGY_CLI_DISABLE_AUTO_UPDATE=true");
  return out;
}

std::string LookupInEnv(const std::string& name, const std::vector<std::string>& env) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return ExecutableFile(name) ? name : std::string();
  for (const std::string& e : env) {
    size_t eq = e.find('=');
    if (eq == std::string::npos || !base::EqualFold(std::string_view(e).substr(0, eq), "PATH")) continue;
    for (const std::string& dir : base::Split(std::string_view(e).substr(eq + 1), ":")) {
      if (dir.empty()) continue;
      std::string candidate = base::filepath::Join(dir, name);
      if (ExecutableFile(candidate)) return candidate;
    }
    break;
  }
  return {};
}

}  // namespace fernwick::sessions
