// The state of background services in a core where HTML file apps run:
// the one service manager (none until first needed, and again after it was
// closed), the power bridges of services by install id, the running-now
// entries of services, the service grants store, the queue of the lines
// calls add to services' logs and what window calls looked up. The core makes it when the apps stores open
// and closes its manager and that queue at shutdown.
//
// Thread-safe. Three locks, never held together: one for the manager, one
// for the bridges, one for the running-now entries. Managers and bridges
// are closed by the callers, outside them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/apps/headless/manager.h"
#include "core/apps/service_grants/store.h"
#include "core/program/services/call_log.h"
#include "core/program/services/call_targets.h"

namespace fernwick::svchost {

// What the core keeps of one service's power bridge here: its key and the
// way to end it.
class PowerBridge {
 public:
  virtual ~PowerBridge() = default;
  // The code identity of the service's file the bridge was made for.
  virtual const std::string& Hash() const = 0;
  virtual bool Dead() const = 0;
  // Ends its waiting calls, its session and its worker; once.
  virtual void Close() = 0;
};

class Services {
 public:
  // log_call writes the lines calls add to services' logs (CallLog).
  explicit Services(std::string config_dir, CallLog::WriteFn log_call = {})
      : config_dir_(std::move(config_dir)), calls_(std::move(log_call)) {}

  // The manager when one exists.
  std::shared_ptr<svcrun::Manager> Manager() const;
  // The manager, else the one make gives (kept unless none); make runs
  // under the manager's lock, so concurrent first uses get the same one.
  std::shared_ptr<svcrun::Manager> EnsureManager(const std::function<std::shared_ptr<svcrun::Manager>()>& make);
  // Takes the manager away (to be closed by the caller); none when none.
  // For good: no manager is made afterwards (the core shuts down).
  std::shared_ptr<svcrun::Manager> TakeManager(bool for_good = false);

  // The live bridge of id made for hash, if any.
  std::shared_ptr<PowerBridge> LiveBridge(const std::string& id, const std::string& hash) const;
  // Registers b under id unless a live bridge with the same hash came
  // first: the bridge to use (b, or that one) and the one the caller
  // closes (the bridge b replaced, or b itself; may be none).
  std::pair<std::shared_ptr<PowerBridge>, std::shared_ptr<PowerBridge>> PutBridge(const std::string& id,
                                                                                std::shared_ptr<PowerBridge> b);
  // Removes id's bridge (to be closed by the caller).
  std::shared_ptr<PowerBridge> TakeBridge(const std::string& id);
  std::vector<std::shared_ptr<PowerBridge>> TakeBridges();

  // The running-now entries of services (install id -> run id), under
  // their lock.
  std::mutex& runs_mu() { return runs_mu_; }
  std::map<std::string, std::string>& runs() { return runs_; }

  // The service grants store, opened on first use for the life of the core
  // (a store that could not be opened reports it through Err).
  svcgrants::Store& Grants();
  // The lines calls add to their services' logs; closed at shutdown.
  CallLog& Calls() { return calls_; }
  // What window calls looked up in the apps store, while it stands.
  CallTargets& Targets() { return targets_; }

 private:
  const std::string config_dir_;
  mutable std::mutex mgr_mu_;
  std::shared_ptr<svcrun::Manager> mgr_;  // guarded by mgr_mu_
  bool ended_ = false;                     // guarded by mgr_mu_
  mutable std::mutex bridges_mu_;
  std::map<std::string, std::shared_ptr<PowerBridge>> bridges_;  // guarded by bridges_mu_
  std::mutex runs_mu_;
  std::map<std::string, std::string> runs_;  // guarded by runs_mu_
  std::once_flag grants_once_;
  std::unique_ptr<svcgrants::Store> grants_;
  CallLog calls_;
  CallTargets targets_;
};

}  // namespace fernwick::svchost
