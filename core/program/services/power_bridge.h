// A background service's power bridge: the service's power calls (all but
// its network fetches) go through a session of the app window bridge made
// for the service (load "svc1", no window), so they meet the same checks,
// grants and questions as a window's. The bridge plays the window's part
// for what the session sends back: replies, events, the actions a window
// carries out itself (clipboard, notifications; others are refused) and the
// traffic of the window's worker, for which it starts a worker child of its
// own (service_worker.h).
//
// A bridge is made for one code identity of the service's file; a changed
// file gets a new bridge at the next power call, and the old one's waiting
// calls end "host_gone".
//
// Thread-safe: mu_ guards its own fields only; nothing is called under it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/apps/bridge/session.h"
#include "core/apps/channel/protocol.h"
#include "core/apps/headless/service.h"
#include "core/apps/store/record.h"
#include "core/program/app_state/app.h"
#include "core/program/services/service_worker.h"
#include "core/program/services/services.h"
#include "lib/base/chan.h"
#include "lib/base/context.h"

namespace fernwick::svchost {

class ServicePowerBridge final : public PowerBridge, public std::enable_shared_from_this<ServicePowerBridge> {
 public:
  // The bridge of record for the file's code identity hash: its session is
  // opened with the file's declared powers; an unreadable file is the error.
  static base::Result<std::shared_ptr<ServicePowerBridge>> Make(hoststate::App& a, std::string hash,
                                                                const pageapps::Record& r);
  ~ServicePowerBridge() override;

  // One power call of the service, answered once.
  svcrun::PowerReply Call(const base::Context& ctx, std::string power, std::string method, std::string args,
                          std::function<void(std::string_view, std::string_view)> on_event);
  // A frame from the session; whether it was taken.
  bool Take(const pageapps::Frame& f);

  const std::string& Hash() const override { return hash_; }
  bool Dead() const override;
  void Close() override;
  // The bridge's session (reached by the rest of the core like a window's).
  const std::shared_ptr<appbridge::AppSession>& session() const { return session_; }
  // The worker child, if one runs (tests).
  std::shared_ptr<ServiceAppWorker> Worker() const;

 private:
  struct Waiting {
    std::string power, method, args;
    std::function<void(std::string_view, std::string_view)> on_event;
    base::Chan<svcrun::PowerReply> replies{8};
  };
  ServicePowerBridge(hoststate::App& a, pageapps::Record r, std::string hash) : a_(a), rec_(std::move(r)), hash_(std::move(hash)) {}
  bool Reply(const pageapps::Frame& f);
  bool Finish(const std::string& id, svcrun::PowerReply reply);
  bool NativeAction(const pageapps::Frame& f);
  bool WorkerSend(std::string_view line);
  std::shared_ptr<Waiting> WaitingFor(const std::string& id) const;

  hoststate::App& a_;
  const pageapps::Record rec_;
  const std::string hash_;
  std::shared_ptr<appbridge::AppSession> session_;
  mutable std::mutex mu_;
  uint64_t seq_ = 0;                                        // guarded by mu_
  std::map<std::string, std::shared_ptr<Waiting>> calls_;  // guarded by mu_
  std::shared_ptr<ServiceAppWorker> work_;                  // guarded by mu_
  bool dead_ = false;                                       // guarded by mu_
};

}  // namespace fernwick::svchost
