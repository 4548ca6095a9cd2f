#include "core/program/services/service_runs.h"

#include <chrono>
#include <set>

#include "core/apps/headless/service.h"
#include "core/apps/host/host.h"
#include "core/program/services/manager_wiring.h"
#include "core/program/services/services.h"

namespace fernwick::svchost {

namespace {

bool Shown(std::string_view status) { return status == svcrun::kRunning || status == svcrun::kRestarting; }

}  // namespace

std::pair<std::string, std::string> ServiceRunnerState(hoststate::App& a, const std::string& id) {
  std::shared_ptr<svcrun::Manager> mgr = a.services ? a.services->Manager() : nullptr;
  if (!mgr) return {std::string(svcrun::kStopped), ""};
  svcrun::State st = mgr->GetState(id);
  if (st.status.empty()) return {std::string(svcrun::kStopped), ""};
  const bool says = st.status == svcrun::kFailed || st.status == svcrun::kRestarting;
  return {st.status, says ? st.last_error : ""};
}

void SyncServiceRuns(hoststate::App& a) {
  std::shared_ptr<Services> services = a.services;
  if (!services || !a.apps) return;
  std::shared_ptr<svcrun::Manager> mgr = services->Manager();
  std::lock_guard lock(services->runs_mu());
  auto& runs = services->runs();
  // Without a manager (closed with the apps switch) nothing runs.
  for (auto it = runs.begin(); it != runs.end();) {
    if (!mgr || !Shown(mgr->GetState(it->first).status)) {
      a.apps->runs().End(it->second);
      it = runs.erase(it);
    } else {
      ++it;
    }
  }
  if (!mgr) return;
  for (const svcrun::State& st : mgr->States()) {
    if (!Shown(st.status)) continue;
    auto r = a.apps->Get(st.service_id);
    const std::string name = r && !r->name.empty() ? r->name : st.service_name;
    if (auto known = runs.find(st.service_id); known != runs.end()) {
      a.apps->runs().Rename(known->second, name);
      continue;
    }
    appshost::Run run{.app_id = st.service_id, .app_name = name, .kind = "service"};
    run.started = st.started_at == std::chrono::system_clock::time_point{} ? std::chrono::system_clock::now()
                                                                           : st.started_at;
    run.stop = [&a, id = st.service_id] { StopServiceWorker(a, id, kStopped); };
    runs[st.service_id] = a.apps->runs().Add(std::move(run));
  }
}

}  // namespace fernwick::svchost
