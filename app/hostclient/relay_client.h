// RelayHostClient: the one HostClient the app holds from launch to quit.
// Each run of the core gets a loopback client of its own; the app's entry
// attaches it once that core is ready and calls hostGone when the core stops
// or fails. The relay forwards every operation to the client attached when
// the call starts, keeps the app's listeners and callbacks across restarts,
// remembers the last snapshot it passed on (`last`), and answers for the
// core while none is attached: actions and checks are refused "unreachable"
// "Fernwick isn't running.", history is none and load gives `last` (marked
// hostStopped once a core went away).
//
// A snapshot passes on unless it is of the same epoch as `last` and of a
// lower revision; one of another epoch always passes. onRestart is raised
// once for each departure of a core (hostGone), each attach that replaces a
// client still attached, and each change of epoch under one client; the
// attach after a hostGone does not raise it again. restartHost never reaches
// a client: it raises onRestartRequested and is done with `last`.
//
// Everything runs on the run loop's thread. Make it with Make; callbacks
// handed to a client hold the relay weakly.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/hostclient/host_client.h"
#include "app/hostclient/loopback_client.h"
#include "app/hostclient/stream_state.h"

namespace fernwick::app::hostclient {

// The relay's refusal while no core is attached.
HostRefusal RelayUnreachable();

class RelayHostClient : public HostClient, public std::enable_shared_from_this<RelayHostClient> {
 public:
  static std::shared_ptr<RelayHostClient> Make();

  // Makes client the attached one and loads its snapshot once; when that
  // load ended, whatever its outcome, the client's stream opens (unless
  // another client was attached or the core went meanwhile) and done runs.
  void attach(std::shared_ptr<LoopbackHostClient> client, std::function<void()> done = {});
  // The same for any client: installEpoch hands the client the action its
  // change of epoch must run.
  void attach(std::shared_ptr<HostClient> client, const std::function<void(std::function<void()>)>& installEpoch,
              std::function<void()> done);
  // Forgets the attached client and tells everyone the core went away.
  void hostGone();

  const model::HostSnapshot& last() const { return *last_; }
  bool attached() const { return static_cast<bool>(client_); }

  void load(std::function<void(LoadResult)> done) override;
  void perform(const HostAction& action, std::function<void(HostOutcome)> done) override;
  void check(const HostAction& action, std::function<void(CheckResult)> done) override;
  std::shared_ptr<HostSubscription> subscribe(SnapshotListener listener) override;
  void folderHistory(const std::string& folderID, const std::optional<std::string>& before,
                     std::function<void(std::optional<model::HistoryPage>)> done) override;

  std::function<void()> onRestart;
  std::function<void()> onRestartRequested;
  std::function<void(const HostNotice&)> onNotice;
  std::function<void()> onRestartToUpdate;
  std::function<void(model::SettingsPane)> onOpenSettings;
  std::function<void(const std::string&)> onOpenURL;

 private:
  // The action a client's change of epoch runs; lives as long as the
  // client's hook holds it.
  struct EpochCallback {
    std::function<void()> run;
  };

  RelayHostClient() = default;
  void receive(SharedSnapshot snapshot);
  void announce();
  void tell();

  SharedSnapshot last_ = std::make_shared<const model::HostSnapshot>();
  std::shared_ptr<HostClient> client_;
  std::shared_ptr<HostSubscription> subscription_;
  std::map<int64_t, SnapshotListener> listeners_;
  int64_t listenerCount_ = 0;
  int64_t attachment_ = 0;
  int64_t announcedAttachment_ = 0;
};

}  // namespace fernwick::app::hostclient
