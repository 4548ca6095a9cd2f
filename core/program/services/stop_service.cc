#include "core/program/services/stop_service.h"

#include "core/program/services/services.h"

namespace fernwick::svchost {

void TakeServiceBridge(hoststate::App& a, const std::string& id) {
  std::shared_ptr<Services> services = a.services;
  if (!services) return;
  if (auto b = services->TakeBridge(id)) b->Close();
}

void StopServiceWorker(hoststate::App& a, const std::string& id, std::string_view reason) {
  std::shared_ptr<Services> services = a.services;
  if (!services) return;
  if (auto mgr = services->Manager()) mgr->Stop(id, reason);
  TakeServiceBridge(a, id);
}

}  // namespace fernwick::svchost
