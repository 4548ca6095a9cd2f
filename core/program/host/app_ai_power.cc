#include "core/program/host/app_ai_power.h"

#include "core/apps/app_ai/power.h"
#include "core/apps/bridge/bridge.h"
#include "core/program/installed/app_activity.h"
#include "core/program/sites/ai_edit.h"
#include "core/system/config/config.h"

namespace fernwick::host {

void RegisterAIPower(hoststate::App& a, appbridge::Bridge& bridge) {
  appai::PowerDeps deps;
  deps.settings = [&a] {
    appai::EngineSettings s;
    auto [def, engines] = flows::AIEditEngines(a);
    s.default_engine = std::move(def);
    s.engines = std::move(engines);
    s.models = a.rt->cfg->AIEditModels();
    s.efforts = a.rt->cfg->AIEditEfforts();
    return s;
  };
  deps.tools = [&a] { return flows::AIToolsService(a); };
  deps.count_files = [&a](const std::string& id, const std::string& root, std::string_view call) {
    installed::CountFiles(a, id, root, call);
  };
  auto power = std::make_shared<appai::AIPower>(std::move(deps));
  bridge.Handle("ai", [power](appbridge::AppSession& s, const appbridge::CallContext& cc, appbridge::AppCall& call,
                              const pageapps::Frame& f) { power->Call(s, cc, call, f); });
}

}  // namespace fernwick::host
