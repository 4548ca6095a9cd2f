#include "core/program/sites/ai_edit_runs.h"

#include "core/agents/ai_tools/service.h"
#include "core/agents/bus/core.h"
#include "core/pages/server/server.h"
#include "core/program/app_state/app.h"
#include "core/program/sites/sites.h"
#include "core/served/host/host.h"
#include "core/system/config/config.h"
#include "core/trust/tiers/store.h"

namespace fernwick::flows {

using hoststate::App;

namespace {

// Every bus that serves documents: each live site's and each mounted
// served folder's.
std::vector<std::shared_ptr<wire::Core>> ServedCores(App& a) {
  std::vector<std::shared_ptr<wire::Core>> out;
  if (!a.served_host) return out;
  for (const auto& f : a.rt->cfg->ServedFolderList()) {
    if (auto core = a.served_host->Wire(f.ID)) out.push_back(std::move(core));
  }
  return out;
}

std::vector<std::shared_ptr<Site>> LiveSites(App& a) {
  std::lock_guard lk(a.mu);
  return a.sites;
}

}  // namespace

void CancelAIEditFor(App& a, const std::string& path) {
  const std::string closed = tier::ClosedPath(path);
  auto cancel = [&](wire::Builtins& b) {
    b.CancelFor(path);
    if (closed != path) b.CancelFor(closed);
  };
  for (const auto& site : LiveSites(a)) {
    if (site && site->srv && !site->Closed()) cancel(site->srv->programs().Wire().builtins());
  }
  for (const auto& core : ServedCores(a)) cancel(core->builtins());
}

void CancelAIEdits(App& a) {
  for (const auto& site : LiveSites(a)) {
    if (site && site->srv && !site->Closed()) site->srv->programs().Wire().builtins().CancelAll();
  }
  for (const auto& core : ServedCores(a)) core->builtins().CancelAll();
  if (a.ai_tools) a.ai_tools->Close();
}

}  // namespace fernwick::flows
