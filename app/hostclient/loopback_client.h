// LoopbackHostClient: the app's client of one ready core's private shell
// interface under http://127.0.0.1:<port>/shell/v1/, with that start's
// secret as the bearer token of every request. Supervision makes one for
// every core that becomes ready; the relay holds it while that core runs.
//
// It loads the snapshot, posts actions (and, when an action's answer is
// lost, asks for it by the action's id after each of lookupDelays), asks the
// core to check actions, reads pages of a folder's history, and while
// anybody listens keeps the event stream "events?since=<rev>" open,
// reopening it after reconnectDelays (a stream the core refuses with a 4xx
// status is reported and not reopened). One HostStreamState judges every
// snapshot from any of these roads: only a newer one becomes `current` and
// reaches the listeners.
//
// Connections never use a proxy, follow no redirect and keep no cookies or
// cache; 30 s without a byte ends a request or the stream, and 60 s bounds
// a short request. A stream line is held up to maxLineBytes unfinished, then
// the stream ends as after a failure. A document that does not read is
// dropped; each distinct failure is logged once.
//
// Everything runs on the run loop's thread. Make it with Make (it is shared
// by reference); operations under way keep it alive until they end, the
// stream and its reopening do not. The loop must outlive it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/hostclient/host_client.h"
#include "app/hostclient/line_buffer.h"
#include "app/hostclient/loopback_transport.h"
#include "app/hostclient/stream_state.h"
#include "app/hostwire/time_zone.h"
#include "app/loop/loop.h"

namespace fernwick::app::hostclient {

// Network settings of a client's connections.
struct NetworkConfiguration {
  bool ephemeral = true;      // nothing kept on disk
  bool cookieStorage = false;  // cookies kept between requests
  bool sendCookies = false;
  bool acceptCookies = false;
  bool responseCache = false;
  bool ignoreCaches = true;
  bool useProxy = false;
  double requestTimeout = 60;  // seconds without a byte

  bool operator==(const NetworkConfiguration&) const = default;
  // A fresh configuration that keeps nothing on disk.
  static NetworkConfiguration makeEphemeral() { return {}; }
};

// The refusals the client makes itself.
namespace LoopbackRefusals {
HostRefusal unreachable();  // "unreachable" "Fernwick isn't responding.", retryable
HostRefusal notYet();       // "not-yet" "This isn't available yet."
HostRefusal hostError();    // "host-error" "Fernwick couldn't do that."
HostRefusal interrupted();  // "interrupted" "Fernwick didn't get that. Try again.", retryable
}  // namespace LoopbackRefusals

class LoopbackHostClient : public HostClient, public std::enable_shared_from_this<LoopbackHostClient> {
 public:
  // The longest unfinished stream line held.
  static constexpr size_t kMaxLineBytes = size_t{64} << 20;
  // A short request's whole exchange, in seconds.
  static constexpr double kRequestLimit = 60;

  // A new random UUID in upper case, the default maker of action ids.
  static std::string newActionID();

  // A client of the core on 127.0.0.1:port. Its own settings are a copy of
  // configuration with no cookies, no cache, no proxy and a 30-second idle
  // limit. Sends nothing yet.
  static std::shared_ptr<LoopbackHostClient> Make(loop::Loop& loop, int port, std::string secret,
                                                  NetworkConfiguration configuration,
                                                  std::function<std::string()> makeID = newActionID,
                                                  std::vector<double> lookupDelays = {0.2, 0.5, 1, 2},
                                                  std::vector<double> reconnectDelays = {0.25, 0.5, 1, 2, 4},
                                                  size_t maxLineBytes = kMaxLineBytes);
  ~LoopbackHostClient() override;

  int port() const { return port_; }
  const std::string& secret() const { return secret_; }
  const NetworkConfiguration& configuration() const { return configuration_; }
  // The settings the client's own connections use.
  const NetworkConfiguration& ownConfiguration() const { return own_; }
  std::string makeID() const { return makeID_(); }
  const std::vector<double>& lookupDelays() const { return lookupDelays_; }
  const std::vector<double>& reconnectDelays() const { return reconnectDelays_; }
  // "LoopbackHostClient(port: 4711)"; never the secret.
  std::string description() const;

  // The newest snapshot shown, if any (else null).
  const SharedSnapshot& current() const { return current_; }
  const HostStreamState& state() const { return state_; }

  void load(std::function<void(LoadResult)> done) override;
  void perform(const HostAction& action, std::function<void(HostOutcome)> done) override;
  void check(const HostAction& action, std::function<void(CheckResult)> done) override;
  std::shared_ptr<HostSubscription> subscribe(SnapshotListener listener) override;
  void folderHistory(const std::string& folderID, const std::optional<std::string>& before,
                     std::function<void(std::optional<model::HistoryPage>)> done) override;

  // Raised on the loop thread; unset ones are skipped.
  std::function<void(const std::string& oldEpoch, const std::string& newEpoch)> onNewEpoch;
  std::function<void(const std::string& reason)> onEnded;
  std::function<void(int64_t version)> onUnsupported;
  // The core answered the event stream with a refusal (a 4xx status): the
  // stream ended for good; requests go on.
  std::function<void(int status)> onStreamRefused;
  std::function<void(const HostNotice&)> onNotice;
  std::function<void()> onRestartToUpdate;
  std::function<void(model::SettingsPane)> onOpenSettings;
  std::function<void(const std::string&)> onOpenURL;
  // Where failures to read a document go (default: standard error).
  std::function<void(std::string_view)> log;

  // Whether a stream task runs, whether it has delivered a line (the core
  // holds it, so the core's goodbye will reach it), and whether the stream
  // ended for good.
  bool streamOpen() const { return streamIdentifier_ != 0; }
  bool streamDelivering() const { return streamOpen() && streamDelivered_; }
  bool streamStopped() const { return streamStopped_; }

 private:
  struct Lookup;

  LoopbackHostClient(loop::Loop& loop, int port, std::string secret, NetworkConfiguration configuration,
                     std::function<std::string()> makeID, std::vector<double> lookupDelays,
                     std::vector<double> reconnectDelays, size_t maxLineBytes);

  LoopbackRequest request(std::string_view method, std::string_view path, std::string body = {}) const;
  void send(LoopbackRequest req, std::function<void(std::optional<LoopbackAnswer>)> done);
  // Accepts the snapshot a 200 answer holds, if it reads.
  void acceptAnswer(const LoopbackAnswer& answer);
  HostOutcome doneOrError() const;
  void lookupStep(std::shared_ptr<Lookup> run);
  void accept(const records::WireSnapshot& snapshot);
  void apply(std::vector<HostStreamChange> changes);
  void logFailure(std::string_view what, const base::Error& e);

  void openStream();
  void stopStream();
  void stopForGood();
  void streamHead(uint64_t id, int status);
  void streamData(uint64_t id, const std::string& bytes);
  void streamFinished(uint64_t id);
  void unsubscribe(uint64_t key);

  loop::Loop& loop_;
  const int port_;
  const std::string secret_;
  const NetworkConfiguration configuration_;
  NetworkConfiguration own_;
  const std::function<std::string()> makeID_;
  const std::vector<double> lookupDelays_;
  const std::vector<double> reconnectDelays_;
  const size_t maxLineBytes_;
  hostwire::TimeZone calendar_;
  std::unique_ptr<LoopbackTransport> transport_;

  HostStreamState state_;
  SharedSnapshot current_;
  std::map<uint64_t, SnapshotListener> listeners_;
  uint64_t listenerCount_ = 0;
  std::set<std::string> logged_;

  uint64_t streamIdentifier_ = 0;  // the open stream's task id; 0 while none is open
  uint64_t streamGeneration_ = 0;
  HostLineBuffer streamBuffer_;
  bool streamDelivered_ = false;
  size_t streamAttempt_ = 0;
  bool streamStopped_ = false;
};

}  // namespace fernwick::app::hostclient
