#include "core/program/sync/service.h"

#include <thread>

#include "core/program/sync/state.h"
#include "core/served/host/host.h"
#include "core/served/mounts/mounts.h"
#include "core/served/service_link/link.h"
#include "core/sync/service_program/runner.h"

namespace fernwick::hostsync {

void WantService(hoststate::App& a) {
  if (!a.service) return;
  State& s = Of(a);
  const bool mounted = a.mounts && !a.mounts->List().empty();
  a.service->Want(mounted || s.held.load() || s.connecting.load() > 0);
}

std::shared_ptr<servicerun::LineProcess> RunningService(hoststate::App& a) {
  return a.service ? a.service->Running() : nullptr;
}

std::shared_ptr<servicerun::LineProcess> StartServiceForSync(hoststate::App& a, std::chrono::milliseconds limit) {
  if (auto p = RunningService(a)) return p;
  if (!a.service || a.service->Inert()) return nullptr;
  WantService(a);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (auto p = RunningService(a)) return p;
    if (std::chrono::steady_clock::now() >= deadline) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

base::Status CallService(hoststate::App& a, const base::Context& ctx, std::string_view route, const json::Value& body,
                         json::Value* answer, std::chrono::milliseconds limit) {
  servicelink::ServiceLink* link = a.served_host && a.served_host->Link() ? a.served_host->Link()->Active() : nullptr;
  if (link == nullptr) {
    return base::Fail(base::Error(std::string(servicelink::kServiceUnavailable), servicelink::kServiceUnavailable));
  }
  base::Context call = base::WithTimeout(ctx, limit);
  base::Status st = link->Call(call, route, body, answer);
  call.Cancel();
  return st;
}

}  // namespace fernwick::hostsync
