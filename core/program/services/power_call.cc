#include "core/program/services/power_call.h"

#include "core/apps/headless/texts.h"
#include "core/apps/host/host.h"
#include "core/apps/store/store.h"
#include "core/program/services/power_bridge.h"
#include "core/program/services/services.h"
#include "core/trust/code_identity/codeset.h"
#include "lib/base/file_util.h"

namespace fernwick::svchost {

base::Result<std::shared_ptr<ServicePowerBridge>> ServiceBridgeFor(hoststate::App& a, const pageapps::Record& r) {
  std::shared_ptr<Services> services = a.services;
  if (!services) return std::unexpected(base::Error("svchost: HTML file apps are not running"));
  std::string key;
  if (auto bytes = base::ReadFileLimited(r.document_path, pageapps::kMaxDocumentBytes)) {
    if (auto set = codeset::Of(*bytes)) key = set->HashV2;
  }
  if (auto live = services->LiveBridge(r.id, key)) return std::static_pointer_cast<ServicePowerBridge>(live);
  auto made = TRY(ServicePowerBridge::Make(a, key, r));
  auto [use, close] = services->PutBridge(r.id, made);
  if (close) close->Close();
  return std::static_pointer_cast<ServicePowerBridge>(use);
}

svcrun::PowerReply HeadlessPowerCall(hoststate::App& a, const base::Context& ctx, const std::string& id,
                                     const svcrun::PowerCall& call) {
  if (!a.services || !a.apps) return {.code = std::string(svcrun::kUnavailable)};
  auto r = a.apps->Get(id);
  if (!r) return {.code = std::string(svcrun::kNotInstalled), .message = "This service is not installed any more."};
  auto bridge = ServiceBridgeFor(a, *r);
  if (!bridge) return {.code = std::string(svcrun::kUnavailable), .message = bridge.error().message()};
  return (*bridge)->Call(ctx, call.power, call.method, call.args, call.on_event);
}

}  // namespace fernwick::svchost
