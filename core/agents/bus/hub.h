// Hub: the channels of one bus, one per document file.
//
// Publishing stamps an envelope with the next sequence number (the wall
// clock in Unix milliseconds, or the last number plus 1 when the clock
// stands still or goes back), frames it once and queues the same bytes to
// every subscriber of the document without waiting. Outcomes (ack, status,
// done, error) go to observers only: a handler is never sent its own or
// another process's outcomes. An observer with 32 frames waiting is
// dropped. A handler with 32 frames waiting is kept and refuses the frame
// (it is not counted as reached), except a cancel: each call queued to the
// handler keeps a place for its cancel until it is cancelled or ends (see
// sub.h), so a cancel is never lost to a full queue. The first terminal frame of each request id is
// retained so that a reconnecting page gets the outcomes it missed: at most
// 300 seconds, 32 frames per channel and 8 MiB over the hub, the earliest
// retained going first. A terminal frame with an id is retained even when
// its document has no channel yet (a page whose stream dropped mid-run
// still gets the outcome when it comes back).
//
// Every operation takes the hub's mutex itself. Subscriptions the hub
// detaches are stopped after the mutex is released.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/agents/bus/envelope.h"
#include "core/agents/bus/sub.h"
#include "lib/base/clock.h"
#include "lib/base/error.h"

namespace fernwick::wire {

inline constexpr std::chrono::seconds kRetainFor{300};
inline constexpr size_t kRetainPerChannel = 32;
inline constexpr int64_t kRetainBytes = 8 << 20;
inline constexpr size_t kMaxSubscribers = 8;

inline constexpr std::string_view kErrShuttingDown = "shutting down";
inline constexpr std::string_view kErrTooMany = "too many wire subscribers";
inline constexpr std::string_view kErrHandlerAttached = "a handler is already attached";
// Error codes of Add, for the routes.
inline constexpr std::string_view kCodeShuttingDown = "shutting_down";
inline constexpr std::string_view kCodeTooMany = "too_many_subscribers";
inline constexpr std::string_view kCodeHandlerAttached = "handler_attached";

class Hub {
 public:
  explicit Hub(base::Clock& clock = base::SystemClock()) : clock_(clock) {}
  Hub(const Hub&) = delete;
  Hub& operator=(const Hub&) = delete;

  struct Attached {
    int64_t cursor = 0;
    std::vector<FramePtr> replay;  // retained frames numbered above `after`
  };
  // Attaches sub to the channel of sub->key(). With after > 0 the cursor is
  // after and the replay holds every retained frame numbered above it;
  // otherwise the cursor is a fresh number. Fails (message is one of the
  // kErr texts, code the matching kCode) when the hub is shut down, when an
  // observer would make 8 or more subscriptions, or a second handler.
  base::Result<Attached> Add(const SubPtr& sub, int64_t after);
  // Detaches and stops sub; safe to call more than once.
  void Remove(const SubPtr& sub);

  struct Reach {
    int handlers = 0;
    int observers = 0;
    bool published = false;
  };
  // Publishes e to the channel of file.
  Reach Publish(const std::string& file, const Envelope& e) { return PublishFrom(file, nullptr, e); }
  // Publishes e from sender, which must be the channel's handler; the sender
  // gets no copy.
  Reach PublishFromHandler(const std::string& file, const SubPtr& sender, const Envelope& e) {
    return PublishFrom(file, sender.get(), e);
  }

  // The mode of the channel's handler ("raw" when it set none) and true;
  // ("", false) without a channel or a handler.
  std::pair<std::string, bool> HandlerMode(const std::string& file);

  // Answers a named request for a raw handler: the handler never sees it;
  // a "wire/error" with code "helper_protocol_unsupported" is retained and
  // queued to the observers. Gives (handled, observers reached); (false, 0)
  // and nothing done without a channel, a handler, for a "jsonl" handler or
  // a shut-down hub.
  std::pair<bool, int> RejectNamedForRawHandler(const std::string& file, const Envelope& request);

  // Drops the retained frame of one request id, if any.
  void ForgetTerminal(const std::string& file, const std::string& id);

  // Drops the channel of file with its retained frames; every subscription
  // is detached and stopped.
  void CloseChannel(const std::string& file);

  // A change of the document's helper binding: retained frames are dropped,
  // every queue emptied, and every subscription detached and stopped except,
  // when bound, the handler.
  void TransitionBinding(const std::string& file, bool bound);

  // Closes the hub for good: every subscription is detached and stopped,
  // Add fails and publishing does nothing.
  void Shutdown();

  // Observations for tests and the meta answer.
  int64_t TerminalBytes() const;
  size_t Channels() const;
  size_t Retained(const std::string& file) const;
  bool Closed() const;

 private:
  struct Terminal {
    int64_t seq;
    FramePtr frame;
    std::chrono::system_clock::time_point at;
  };
  using AgeKey = std::pair<std::chrono::system_clock::time_point, int64_t>;
  struct Channel {
    std::vector<SubPtr> subs;  // the handler included; at most 9
    SubPtr handler;
    std::unordered_map<std::string, Terminal> terminal;
    std::map<AgeKey, std::string> by_age;  // -> id
    bool Empty() const { return subs.empty() && terminal.empty(); }
  };

  Reach PublishFrom(const std::string& file, const Sub* sender, const Envelope& e);
  int64_t NextSeqLocked();
  void RetainLocked(const std::string& file, Channel& ch, const std::string& id, int64_t seq, FramePtr frame);
  void DropTerminalLocked(const std::string& file, Channel& ch, const std::string& id);
  void DropAllTerminalsLocked(const std::string& file, Channel& ch);
  void ExpireLocked(const std::string& file, Channel& ch);
  void EnforceBytesLocked();
  void SweepLocked();
  void DetachLocked(Channel& ch, const SubPtr& sub);
  // Queues frame to the channel's subscriptions (not sender; observers only
  // when observers_only); slow observers are detached into *dropped. e,
  // when given, is what frame carries: a call keeps a place for its cancel
  // at the handler, and a cancel takes it.
  Reach FanOutLocked(const std::string& file, const Sub* sender, bool observers_only, const FramePtr& frame,
                     std::vector<SubPtr>* dropped, const Envelope* e = nullptr);
  static void StopAll(const std::vector<SubPtr>& subs);

  base::Clock& clock_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, Channel> chans_;
  std::map<AgeKey, std::pair<std::string, std::string>> by_age_;  // -> (file, id)
  int64_t seq_ = 0;
  bool closed_ = false;
  int64_t terminal_bytes_ = 0;
};

}  // namespace fernwick::wire
