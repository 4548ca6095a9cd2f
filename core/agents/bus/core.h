// Core: the page helper bus of one site: its hub, the record of which
// documents have helpers bound to them, and the relay gate.
//
// Lock order: the bindings lock before the hub's mutex. Nothing in the
// program binds helpers yet, so every document stays unbound (generation
// 0); the binding operations exist so a binding source can be added
// without changing the routes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/agents/bus/adapters.h"
#include "core/agents/bus/builtins.h"
#include "core/agents/bus/hub.h"
#include "core/agents/bus/run_files.h"
#include "lib/base/clock.h"
#include "lib/http/handler.h"

namespace fernwick::logging {
class Logger;
}

namespace fernwick::wire {

// At most this many leading bytes of a page are examined for AI tooling.
inline constexpr size_t kAIWindow = 2'621'440;

// Writes a JSON error answer (status, message).
using ErrorWriter = std::function<void(http::ResponseWriter&, int, std::string_view)>;

class Core {
 public:
  Core(Documents docs, Policy policy, logging::Logger* logger, ErrorWriter write_error,
       base::Clock& clock = base::SystemClock());
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  ~Core();

  Hub& hub() { return hub_; }
  Builtins& builtins() { return *builtins_; }
  RunFiles& run_files() { return run_files_; }
  const Documents& docs() const { return docs_; }
  const Policy& policy() const { return policy_; }

  // Helper bindings.
  bool HelpersBound(const std::string& file) const;
  uint64_t HelperGeneration(const std::string& file) const;
  // Each gives the generation after the call; a call that changes nothing
  // leaves it.
  uint64_t BindHelpers(const std::string& file);
  uint64_t UnbindHelpers(const std::string& file);
  // The bound paths in ascending byte order.
  std::vector<std::string> BoundFiles() const;
  // Runs fn under the bindings read lock when file is unbound; whether it
  // ran. REQUIRES: fn does not bind or unbind.
  bool WhileUnbound(const std::string& file, const std::function<void()>& fn) const;
  // Drops all bus state of one document / every bound document at or below
  // folder.
  void Forget(const std::string& file);
  void ForgetUnder(const std::string& folder);

  // The relay gate: whether the live-sync relay must stay off for a
  // document (helpers bound, the policy, or AI tooling in the page).
  bool RelayBlocked(const std::string& path) const;
  // The same with the page's bytes in place of the file; empty bytes skip
  // the AI tooling test.
  bool RelayBlockedFor(const std::string& path, std::string_view bytes) const;
  // Runs fn only while the relay is allowed, holding the bindings read lock
  // across it; whether it ran.
  bool WhileRelayAllowed(const std::string& path, const std::function<void()>& fn) const;

  // The handler of the bus routes under "/_/wire/" (the Core must outlive it).
  http::Handler Mux();

  // What the page meta answers show as "wireMode" and "helpers".
  std::pair<std::string, std::vector<HelperMeta>> HelperDiscovery(const std::string& path) const {
    return builtins_->Discovery(path);
  }
  // Documents with a built-in run under way.
  size_t RunningWork() const { return builtins_->RunningWork(); }

  // Closes the bus: every built-in run is cancelled, every stream ends,
  // later subscribes get 503, the run files are dropped; returns once the
  // runs' tasks have ended.
  void Shutdown();

  // How long an idle stream waits before its keepalive comment (25 s).
  void SetKeepalive(std::chrono::steady_clock::duration d) { keepalive_ = d; }

 private:
  friend class Routes;
  struct Binding {
    bool bound = false;
    uint64_t generation = 0;
  };
  bool RelayBlockedByPolicy(const std::string& path) const;
  bool DocumentCarriesAI(const std::string& path) const;
  bool BytesCarryAI(std::string_view bytes) const;
  uint64_t SetBound(const std::string& file, bool bound);

  Documents docs_;
  Policy policy_;
  logging::Logger* logger_;
  ErrorWriter write_error_;
  Hub hub_;
  RunFiles run_files_;
  std::chrono::steady_clock::duration keepalive_ = std::chrono::seconds(25);
  mutable std::shared_mutex bindings_mu_;
  std::map<std::string, Binding> bindings_;
  // Last: its tasks publish through the hub and read the adapters.
  std::unique_ptr<Builtins> builtins_;
};

}  // namespace fernwick::wire
