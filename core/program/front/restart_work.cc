#include "core/program/front/restart_work.h"

#include <vector>

#include "core/agents/bus/core.h"
#include "core/pages/server/server.h"
#include "core/program/sites/sites.h"
#include "core/served/host/host.h"
#include "core/served/service_link/link.h"
#include "core/system/config/config.h"
#include "lib/json/value.h"

namespace fernwick::host {

using hoststate::App;

namespace {

using namespace std::chrono_literals;
constexpr auto kCallSlack = 5s;

}  // namespace

int64_t RunningWork(App& a) {
  std::vector<std::shared_ptr<flows::Site>> sites;
  {
    std::lock_guard lk(a.mu);
    sites = a.sites;
  }
  int64_t n = 0;
  for (const auto& s : sites) {
    if (!s->Closed() && s->srv) n += static_cast<int64_t>(s->srv->programs().Wire().RunningWork());
  }
  if (a.served_host && a.rt->cfg) {
    for (const config::ServedFolder& f : a.rt->cfg->ServedFolderList()) {
      if (auto bus = a.served_host->Wire(f.ID)) n += static_cast<int64_t>(bus->RunningWork());
    }
  }
  return n;
}

bool SyncQuietForUpdate(App& a, std::chrono::milliseconds limit) {
  if (a.rt->sync_quiet) return a.rt->sync_quiet(limit);
  if (!a.served_host) return true;
  const auto& link = a.served_host->Link();
  // No service program attached: nothing is being sent.
  if (!link || !link->Attached()) return true;
  json::Value body = json::Value::MakeObject();
  body.Set("timeoutMs", static_cast<long long>(limit.count()));
  body.Set("forUpdate", true);
  json::Value answer;
  base::Context ctx = base::WithTimeout(base::Background(), limit + kCallSlack);
  if (auto st = link->Call(ctx, "/sync/v1/idle", body, &answer); !st) {
    if (servicelink::IsServiceUnavailable(st.error()) && !link->Attached()) return true;
    a.Logf("Could not ask sync to finish before the update: {}", st.error().message());
    return false;
  }
  const json::Value* idle = answer.IsObject() ? answer.Find("idle") : nullptr;
  return idle && idle->IsBool() && idle->bool_value();
}

}  // namespace fernwick::host
