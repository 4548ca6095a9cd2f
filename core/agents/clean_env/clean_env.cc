#include "core/agents/clean_env/clean_env.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <unordered_map>

#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::runner {

namespace {

constexpr std::array<std::string_view, 21> kBlockedNames = {
    "NODE_OPTIONS", "NODE_PATH",   "LD_PRELOAD",        "LD_LIBRARY_PATH", "SSH_AUTH_SOCK", "BASH_ENV",
    "ENV",          "ZDOTDIR",     "PYTHONPATH",        "PYTHONSTARTUP",   "PERL5OPT",      "RUBYOPT",
    "GIT_DIR",      "GIT_WORK_TREE", "GIT_EXEC_PATH",   "GIT_SSH",         "GIT_SSH_COMMAND", "GIT_ASKPASS",
    "GIT_EXTERNAL_DIFF", "GIT_PAGER", "GIT_EDITOR",
};
constexpr std::array<std::string_view, 4> kBlockedPrefixes = {"DYLD_", "GIT_CONFIG", "GIT_TRACE", "LD_"};

// The account name of the user this program runs as; empty when unknown.
std::string AccountName() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buf(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  struct passwd pw {};
  struct passwd* out = nullptr;
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &out) != 0 || out == nullptr || out->pw_name == nullptr) {
    return {};
  }
  return out->pw_name;
}

std::string_view NameOf(std::string_view entry) {
  size_t eq = entry.find('=');
  return eq == std::string_view::npos ? entry : entry.substr(0, eq);
}

}  // namespace

bool BlockedEnvName(std::string_view name) {
  std::string upper = base::ToUpper(name);
  for (auto b : kBlockedNames) {
    if (upper == b) return true;
  }
  for (auto p : kBlockedPrefixes) {
    if (upper.starts_with(p)) return true;
  }
  return false;
}

std::vector<std::string> CleanEnv(std::string_view home, std::string_view path,
                                  const std::vector<std::string>& extra) {
  std::string h(home), user = AccountName();
  std::vector<std::string> env = {
      "HOME=" + h,
      "USER=" + user,
      "LOGNAME=" + user,
      "PATH=" + std::string(path),
      "TMPDIR=" + h,
      "LANG=en_US.UTF-8",
      "XDG_CONFIG_HOME=" + base::filepath::Join(h, "config"),
      "XDG_CACHE_HOME=" + base::filepath::Join(h, "cache"),
      "XDG_DATA_HOME=" + base::filepath::Join(h, "data"),
      "GIT_CONFIG_NOSYSTEM=1",
      "GIT_CONFIG_GLOBAL=/dev/null",
      "GIT_ATTR_NOSYSTEM=1",
      "GIT_TERMINAL_PROMPT=0",
      "GIT_OPTIONAL_LOCKS=0",
      "GIT_NO_LAZY_FETCH=1",
      "GIT_CONFIG_COUNT=3",
      "GIT_CONFIG_KEY_0=core.fsmonitor",
      "GIT_CONFIG_VALUE_0=false",
      "GIT_CONFIG_KEY_1=core.hooksPath",
      "GIT_CONFIG_VALUE_1=/dev/null",
      "GIT_CONFIG_KEY_2=log.showSignature",
      "GIT_CONFIG_VALUE_2=false",
      "GIT_PAGER=cat",
      "PAGER=cat",
  };
  std::unordered_map<std::string, size_t> index;  // name -> first entry
  for (size_t i = 0; i < env.size(); ++i) index.try_emplace(std::string(NameOf(env[i])), i);
  for (const auto& e : extra) {
    size_t eq = e.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    std::string name = e.substr(0, eq);
    if (BlockedEnvName(name)) continue;
    auto [it, fresh] = index.try_emplace(name, env.size());
    if (fresh) {
      env.push_back(e);
    } else {
      env[it->second] = e;
    }
  }
  return env;
}

}  // namespace fernwick::runner
