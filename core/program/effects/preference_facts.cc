#include "core/program/effects/preference_facts.h"

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "core/agents/ai_edit/editing_tools.h"
#include "core/system/config/config.h"

namespace fernwick::host {
namespace {

using Custom = std::map<std::string, std::vector<std::string>>;

// The tool list for the custom engines. Facts are gathered on every
// publication and watcher tick, so one list stands for 30 seconds instead of
// walking the login PATH's folders every time; other custom engines make a
// new one.
std::vector<aiedit::EditingTool> ToolList(const Custom& custom) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kFresh = std::chrono::seconds(30);
  struct Kept {
    Custom custom;
    std::vector<aiedit::EditingTool> tools;
    Clock::time_point at;
  };
  static std::mutex mu;
  static std::optional<Kept> kept;
  const Clock::time_point now = Clock::now();
  {
    std::lock_guard lk(mu);
    if (kept && kept->custom == custom && now - kept->at < kFresh) return kept->tools;
  }
  std::vector<aiedit::EditingTool> tools = aiedit::Tools(&custom, nullptr);
  std::lock_guard lk(mu);
  kept = Kept{custom, tools, now};
  return tools;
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
  Custom custom;
  if (engines) {
    for (const auto& [name, words] : *engines) {
      if (words) custom[name] = *words;
    }
  }
  for (aiedit::EditingTool& tool : ToolList(custom)) {
    appcore::AIEditTool t{.id = tool.id, .custom = tool.custom, .found = tool.found};
    if (auto m = models.find(t.id); m != models.end()) t.model = m->second;
    if (auto e = efforts.find(t.id); e != efforts.end()) t.effort = e->second;
    t.default_model = std::move(tool.default_model);
    t.models = std::move(tool.models);
    t.default_effort = std::move(tool.default_effort);
    t.efforts = std::move(tool.efforts);
    if (tool.model_efforts) t.model_efforts = std::move(*tool.model_efforts);
    t.command = aiedit::JoinCommand(tool.command, true);
    p.ai_edit_tools.push_back(std::move(t));
  }
  p.ai_edit_tool = chosen;
  if (p.ai_edit_tool.empty()) {
    for (const appcore::AIEditTool& t : p.ai_edit_tools) {
      if (t.found && !t.custom) {
        p.ai_edit_tool = t.id;
        break;
      }
    }
  }
  if (p.ai_edit_tool.empty()) p.ai_edit_tool = "claude";
  return p;
}

}  // namespace fernwick::host
