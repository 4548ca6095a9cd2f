#include "core/agents/clean_env/login_path.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

#include "lib/base/process.h"
#include "lib/base/strings.h"

extern char** environ;

namespace fernwick::runner {

namespace {

struct Cache {
  std::mutex mu;
  LoginPathProbe probe = ProbeLoginShellPath;
  bool learned = false;
  std::string path;
};

Cache& TheCache() {
  static Cache c;
  return c;
}

// The probe runs under the lock, so concurrent callers wait for one probe.
std::string Learned(bool fresh) {
  Cache& c = TheCache();
  std::lock_guard lk(c.mu);
  if (fresh || !c.learned) {
    c.path = c.probe ? c.probe() : std::string();
    c.learned = true;
  }
  return c.path;
}

std::vector<std::string> SetPath(const std::optional<std::vector<std::string>>& env, const std::string& path) {
  std::vector<std::string> out = env ? *env : OwnEnv();
  if (path.empty()) return out;
  for (auto& e : out) {
    size_t eq = e.find('=');
    if (eq != std::string::npos && base::EqualFold(std::string_view(e).substr(0, eq), "PATH")) {
      e = "PATH=" + path;
      return out;
    }
  }
  out.push_back("PATH=" + path);
  return out;
}

}  // namespace

void SetLoginPathProbe(LoginPathProbe probe) {
  Cache& c = TheCache();
  std::lock_guard lk(c.mu);
  c.probe = std::move(probe);
  c.learned = false;
  c.path.clear();
}

std::string ProbeLoginShellPath() {
  const char* shell = std::getenv("SHELL");
  if (shell == nullptr || *shell == '\0') return {};
  base::ProcessOptions opts;
  opts.argv = {shell, "-l", "-c", "printf %s \"$PATH\""};
  opts.err = base::Stdio::kNull;
  auto r = base::Run(opts, "", std::chrono::seconds(3));
  if (!r || r->timed_out || !r->status.ok()) return {};
  return std::string(base::TrimSpace(r->out));
}

std::vector<std::string> OwnEnv() {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) out.emplace_back(*e);
  return out;
}

std::vector<std::string> LoginEnv() { return SetPath(std::nullopt, Learned(false)); }
std::vector<std::string> RefreshLoginEnv() { return SetPath(std::nullopt, Learned(true)); }
std::vector<std::string> WithLoginPath(const std::optional<std::vector<std::string>>& env) {
  return SetPath(env, Learned(false));
}
std::vector<std::string> WithFreshLoginPath(const std::optional<std::vector<std::string>>& env) {
  return SetPath(env, Learned(true));
}

}  // namespace fernwick::runner
