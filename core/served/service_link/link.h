// The service link: the core's side of its conversation with the live-room
// service. It knows the service's loopback address, secret and epoch (the
// peer), posts JSON calls to it, tells it when a consultation ended without
// a write (aborts), can be detached (the service then counts as absent for
// every caller), keeps the documents written while detached (the
// unconfirmed set) and the sink of the service's sync reports.
//
// A call posts JSON (keys in the order they were set; an abort's sorted)
// with "Authorization: Bearer <secret>", "X-Trial-Epoch" (the core's
// epoch) and "X-Trial-Peer-Epoch" (the service's). No peer, a
// failed send or read, or a 200 answer that does not decode when one is
// wanted: kServiceUnavailable. A 409 {"error":"epoch","epoch":E}: "service
// epoch changed: E" (ServiceEpochOf gives E). Any other status: "service
// ROUTE answered STATUS: BODY" (the body trimmed).
//
// One lock guards the peer and the root table; the detached flag and the
// sync sink are atomic; the unconfirmed set has its own lock. Aborts run on
// threads the link owns; Close (or destruction) stops and joins them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/served/service_link/sync_report.h"
#include "core/served/service_link/unconfirmed.h"
#include "lib/base/context.h"
#include "lib/base/error.h"
#include "lib/base/thread_set.h"
#include "lib/http/plain_client.h"
#include "lib/json/value.h"

namespace fernwick::servicelink {

// The shared error text (and code) of a service that cannot be reached.
inline constexpr std::string_view kServiceUnavailable = "service-unavailable";
// The code of the epoch error.
inline constexpr std::string_view kServiceEpochCode = "service_epoch";
// Answer bodies are read up to this many bytes (64 MiB and one).
inline constexpr size_t kAnswerLimit = (64u << 20) + 1;
// The time a consultation has.
inline constexpr std::chrono::seconds kConsultLimit{10};

// The service's address ("http://127.0.0.1:PORT"), secret (64 hex) and
// epoch (16 hex); all empty while none is attached.
struct Peer {
  std::string url;
  std::string secret;
  std::string epoch;
  bool operator==(const Peer&) const = default;
};

// Whether e is the shared "service-unavailable" error.
bool IsServiceUnavailable(const base::Error& e);
// The service's new epoch when e is the epoch error.
std::optional<std::string> ServiceEpochOf(const base::Error& e);

class ServiceLink {
 public:
  // Told when a document newly becomes unconfirmed (the event ring's frame).
  using UnconfirmedFrame = std::function<void(const std::string& root, const std::string& rel)>;

  ServiceLink(std::string self_epoch, UnconfirmedFrame on_unconfirmed);
  ~ServiceLink();
  ServiceLink(const ServiceLink&) = delete;
  ServiceLink& operator=(const ServiceLink&) = delete;

  const std::string& self_epoch() const { return self_epoch_; }

  // The link, or null while detached.
  ServiceLink* Active() { return detached() ? nullptr : this; }
  bool detached() const { return detached_.load(); }
  void SetDetached(bool on) { detached_.store(on); }

  void SetRoot(const std::string& id, const std::string& base);
  void DropRoot(const std::string& id);
  std::optional<std::string> RootDir(const std::string& id) const;

  void SetPeer(Peer p);
  Peer CurrentPeer() const;
  // Whether a peer is set and the link is not detached (no copy of the peer).
  bool Attached() const;

  // Posts body to the peer's address + route within ctx; answer, when
  // given, receives the decoded 200 answer. wire, when given, holds the
  // text of the request and then of the answer: a caller making several
  // calls about one page keeps it, so each reuses the room the last one
  // made (a fresh buffer of tens of mebibytes is costly to fill).
  base::Status Call(const base::Context& ctx, std::string_view route, const json::Value& body,
                    json::Value* answer, std::string* wire = nullptr);
  // Call with 10 seconds of its own.
  base::Status Consult(std::string_view route, const json::Value& body, json::Value* answer,
                       std::string* wire = nullptr);
  // Posts {"consultId",...,"reason"} to "/v1/abort" in the background: once,
  // or for "settle-failed" every second until it lands or the peer's epoch
  // changes.
  void AbortWith(json::Object body, const std::string& reason);
  void AbortStructureSettle(const std::string& consult_id, int completed, const std::vector<int>& copied);

  // Marks a resolved path unconfirmed; the frame is told only the first time.
  void MarkUnconfirmed(const std::string& path, const std::string& root, const std::string& rel);
  UnconfirmedSet& unconfirmed() { return unconfirmed_; }
  const UnconfirmedSet& unconfirmed() const { return unconfirmed_; }

  // The receiver of sync reports, replacing any earlier one; none until set.
  void SetSyncSink(SyncSink sink);
  std::shared_ptr<const SyncSink> Sink() const;

  // Stops abort retries and joins their threads. Safe to call twice.
  void Close();

 private:
  bool WaitStop(std::chrono::milliseconds d);

  const std::string self_epoch_;
  UnconfirmedFrame on_unconfirmed_;
  http::PlainClient client_;
  UnconfirmedSet unconfirmed_;
  std::atomic<bool> detached_{false};
  mutable std::mutex sink_mu_;
  std::shared_ptr<const SyncSink> sink_;

  mutable std::mutex mu_;
  Peer peer_;
  std::map<std::string, std::string> roots_;

  std::mutex stop_mu_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  base::ThreadSet aborts_{64};
};

}  // namespace fernwick::servicelink
