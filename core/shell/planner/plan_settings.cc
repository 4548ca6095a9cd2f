// Planning of the preference, host, update, AI edit and remaining actions.
#include <algorithm>

#include "core/shell/planner/plan_steps.h"
#include "core/shell/planner/tables.h"

namespace fernwick::appcore::steps {
namespace {

constexpr std::string_view kTypeOnly[] = {"update.check",  "fileTypes.makeDefault", "fileTypes.stopOpening",
                                          "offline.clear", "app.revealLog",         "service.restart"};

const AIEditTool* Tool(const Facts& f, std::string_view id) {
  for (const AIEditTool& t : f.preferences.ai_edit_tools)
    if (t.id == id) return &t;
  return nullptr;
}

PlanResult SetEffort(const ActionArgs& a, const Facts& f, Effect e) {
  const AIEditTool* tool = Tool(f, a.tool);
  if (!tool) return Refused("no-such-tool", "tool");
  const std::string& model = tool->model.empty() ? tool->default_model : tool->model;
  const std::vector<std::string>* efforts = &tool->efforts;
  if (auto it = tool->model_efforts.find(model); it != tool->model_efforts.end() && !it->second.empty()) {
    efforts = &it->second;
  }
  if (efforts->empty()) return Refused("not-allowed-now", "tool");
  if (!a.effort.empty() && std::find(efforts->begin(), efforts->end(), a.effort) == efforts->end()) {
    return Refused("bad-arguments", "effort");
  }
  e.tool = tool->id;
  e.effort = a.effort;
  return One(std::move(e));
}

}  // namespace

std::optional<PlanResult> Settings(std::string_view type, const ActionArgs& a, const Facts& f) {
  Effect e;
  e.type = std::string(type);
  if (type == "prefs.set") {
    std::string_view kind = PreferenceKind(a.key);
    if (kind.empty()) return Refused("unknown-preference", "key");
    if (!PreferenceValueFits(kind, a.value)) return Refused("bad-arguments", "value");
    e.key = a.key;
    e.value = a.value;
    return One(std::move(e));
  }
  if (type == "host.setPort") {
    if (a.port < 1024 || a.port > 65535) return Refused("port-invalid", "port");
    if (a.port == f.host.port) return Refused("port-same", "port");
    e.port = a.port;
    e.confirmed = a.confirmed;
    return One(std::move(e));
  }
  if (type == "host.quit") {
    e.force = a.force;
    return One(std::move(e));
  }
  if (type == "update.start") {
    if (!f.update.ready) return Refused("nothing-ready");
    return One(std::move(e));
  }
  if (type == "update.prepared") {
    if (!a.version.empty() && !IsVersion(a.version)) return Refused("bad-arguments", "version");
    e.version = a.version;
    return One(std::move(e));
  }
  if (type == "aiEdit.setModel") {
    const AIEditTool* tool = Tool(f, a.tool);
    if (!tool) return Refused("no-such-tool", "tool");
    if (tool->custom) return Refused("not-allowed-now", "tool");
    e.tool = tool->id;
    e.model = a.model;
    return One(std::move(e));
  }
  if (type == "aiEdit.setEffort") return SetEffort(a, f, std::move(e));
  if (type == "aiEdit.setCustom") {
    if (Blank(a.command)) return Refused("bad-arguments", "command");
    e.command = a.command;
    return One(std::move(e));
  }
  if (type == "fileTypes.setHTMLOpenWith") {
    if (!a.on) return Refused("bad-arguments", "on");
    e.on = *a.on;
    return One(std::move(e));
  }
  if (type == "app.openSettings") {
    if (!a.pane.empty() && !Holds(SettingsPanes(), a.pane)) return Refused("bad-arguments", "pane");
    e.pane = a.pane;
    return One(std::move(e));
  }
  if (type == "dashboard.open") {
    e.route = a.route;
    return One(std::move(e));
  }
  if (Holds(kTypeOnly, type)) return One(std::move(e));
  return std::nullopt;
}

}  // namespace fernwick::appcore::steps
