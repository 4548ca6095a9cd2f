#include "core/program/effects/preference_facts.h"

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>

#include "core/agents/ai_edit/engines.h"
#include "core/system/config/config.h"

namespace fernwick::host {
namespace {

constexpr std::string_view kBuiltinTools[] = {"claude", "codex", "agy"};

std::vector<std::string> PathEnv() {
  const char* path = std::getenv("PATH");
  return {std::string("PATH=") + (path ? path : "")};
}

// Whether program is found on the search path. Facts are gathered on every
// publication and watcher tick, so each answer stands for 30 seconds instead
// of walking the path's folders every time.
bool FoundOnPath(const std::string& program, const std::vector<std::string>& env) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kFresh = std::chrono::seconds(30);
  constexpr size_t kMaxPrograms = 64;
  struct Seen {
    bool found;
    Clock::time_point at;
  };
  static std::mutex mu;
  static std::map<std::string, Seen> seen;  // by search path and program
  const std::string key = env.front() + '\0' + program;
  const Clock::time_point now = Clock::now();
  {
    std::lock_guard lk(mu);
    if (auto it = seen.find(key); it != seen.end() && now - it->second.at < kFresh) return it->second.found;
  }
  const bool found = aiedit::LookPathIn(program, env).has_value();
  std::lock_guard lk(mu);
  if (seen.size() >= kMaxPrograms) seen.clear();
  seen[key] = {found, now};
  return found;
}

}  // namespace

appcore::Preferences PreferenceFacts(hoststate::App& a) {
  config::Config& cfg = *a.rt->cfg;
  appcore::Preferences p;
  p.open_at_login = cfg.StartOnLoginEnabled();
  p.open_at_login_chosen = true;
  p.ai_editing = cfg.AIEditEnabled();
  p.appearance = cfg.Appearance();
  config::Profile profile = cfg.ProfileState();
  p.your_name = profile.Name;
  p.use_name = profile.Enabled;
  p.page_apps = cfg.PageAppsEnabled();
  p.offline_copies = cfg.OfflineCopies();
  config::OfflineSettings off = cfg.OfflineSettings();
  p.offline_policy = {.mode = off.Mode,
                      .space = off.Space,
                      .limited = off.Limited,
                      .images = off.Images,
                      .video = off.Video,
                      .audio = off.Audio,
                      .limit_mb = off.LimitMB};
  p.agent_sessions = cfg.AgentSessionsEnabled();
  p.ai_read_apps = cfg.AIReadAppsEnabled();
  p.danger_apps = cfg.DangerAppsOn();

  auto [chosen, engines] = cfg.AIEditEngines();
  std::map<std::string, std::string> models = cfg.AIEditModels();
  std::map<std::string, std::string> efforts = cfg.AIEditEfforts();
  std::vector<std::string> env = PathEnv();
  auto row = [&](const std::string& id, bool custom, const std::string& program) {
    appcore::AIEditTool t{.id = id, .custom = custom};
    t.found = !program.empty() && FoundOnPath(program, env);
    if (auto m = models.find(id); m != models.end()) t.model = m->second;
    if (auto e = efforts.find(id); e != efforts.end()) t.effort = e->second;
    if (custom) t.command = program;
    return t;
  };
  for (std::string_view id : kBuiltinTools) p.ai_edit_tools.push_back(row(std::string(id), false, std::string(id)));
  if (engines) {
    for (const auto& [name, words] : *engines) {
      bool builtin = false;
      for (std::string_view id : kBuiltinTools) builtin = builtin || id == name;
      if (builtin || !words || words->empty()) continue;
      p.ai_edit_tools.push_back(row(name, true, (*words)[0]));
    }
  }
  p.ai_edit_tool = chosen;
  if (p.ai_edit_tool.empty()) {
    for (const appcore::AIEditTool& t : p.ai_edit_tools) {
      if (t.found) {
        p.ai_edit_tool = t.id;
        break;
      }
    }
  }
  if (p.ai_edit_tool.empty()) p.ai_edit_tool = "claude";
  return p;
}

}  // namespace fernwick::host
