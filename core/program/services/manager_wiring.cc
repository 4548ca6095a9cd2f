#include "core/program/services/manager_wiring.h"

#include "core/program/services/power_call.h"
#include "core/program/services/runtime.h"
#include "core/program/services/services.h"
#include "core/shell/state/core_state.h"

namespace fernwick::svchost {

std::shared_ptr<svcrun::Manager> EnsureServiceManager(hoststate::App& a) {
  std::shared_ptr<Services> services = a.services;
  if (!services) return nullptr;
  return services->EnsureManager([&a]() -> std::shared_ptr<svcrun::Manager> {
    auto runtime = ResolveServiceRuntime(ProcessEnv);
    if (!runtime) {
      a.Logf("Headless services: {}", runtime.error().message());
      return nullptr;
    }
    svcrun::Config cfg;
    cfg.node_path = runtime->node;
    cfg.script_path = runtime->script;
    cfg.on_power_call = [&a](const base::Context& ctx, const std::string& id, const svcrun::PowerCall& call) {
      return HeadlessPowerCall(a, ctx, id, call);
    };
    cfg.on_state_change = [&a](const std::string&, const svcrun::State&) {
      if (a.rt->core) a.rt->core->Changed();
    };
    cfg.logf = [&a](const std::string& line) { a.Log(line); };
    return std::make_shared<svcrun::Manager>(std::move(cfg));
  });
}

namespace {

void Close(hoststate::App& a, bool for_good) {
  std::shared_ptr<Services> services = a.services;
  if (!services) return;
  if (auto mgr = services->TakeManager(for_good)) mgr->Close();
  for (const auto& b : services->TakeBridges()) b->Close();
  if (for_good) services->Calls().Close();
}

}  // namespace

void CloseServiceManager(hoststate::App& a) { Close(a, false); }
void EndServices(hoststate::App& a) { Close(a, true); }

}  // namespace fernwick::svchost
