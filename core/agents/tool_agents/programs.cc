#include "core/agents/tool_agents/programs.h"

#include <sys/stat.h>

#include <chrono>

#include "core/agents/clean_env/clean_env.h"
#include "core/agents/tool_agents/run_program.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::aitools {

std::string EnvValue(const std::vector<std::string>& env, std::string_view key) {
  for (const auto& e : env) {
    size_t eq = e.find('=');
    if (eq != std::string::npos && std::string_view(e).substr(0, eq) == key) return e.substr(eq + 1);
  }
  return {};
}

std::optional<std::string> FindProgram(std::string_view name, const std::vector<std::string>& env) {
  for (const auto& dir : base::Split(EnvValue(env, "PATH"), ":")) {
    if (dir.empty() || dir[0] != '/') continue;
    auto resolved = base::filepath::EvalSymlinks(base::filepath::Join(dir, name));
    if (!resolved) continue;
    auto info = base::Stat(*resolved);
    if (info && info->is_regular && (info->mode & 0111) != 0) return *resolved;
  }
  return std::nullopt;
}

std::string AgentPath(const std::string& program, const std::vector<std::string>& login_env) {
  std::string path = base::filepath::Dir(program);
  if (auto node = FindProgram("node", login_env)) path += ":" + base::filepath::Dir(*node);
  return path + ":/usr/bin:/bin";
}

base::Result<std::string> ProbeVersion(const base::Context& ctx, const std::string& program,
                                       const std::vector<std::string>& login_env, const std::string& home) {
  base::Context probe = base::WithTimeout(ctx, std::chrono::seconds(15));
  Proc p{.argv = {program, "--version"}, .dir = home, .env = runner::CleanEnv(home, AgentPath(program, login_env), {})};
  auto r = RunProgram(probe, p);
  std::string name = base::filepath::Base(program);
  if (!r.status) return base::FailWrap(name + " --version", r.status.error());
  std::string text = base::TrimSpace(r.out);
  std::string first = base::TrimSpace(std::string_view(text).substr(0, text.find('\n')));
  if (first.empty() || first.size() > 200) return base::Fail(name + " --version printed no version");
  return first;
}

}  // namespace fernwick::aitools
