// The relay between a window's calls and the window's own worker process.
//
// The core never runs file operations or commands itself: each goes to the
// window as a "worker" frame whose data is one worker operation, and the
// window's worker answers with result lines, which come back as "worker"
// frames. A request waits for its results under its id; a window whose
// worker went away ("gone"), and a window that closed, end every waiting
// request at once with a final "io_error". A "gone" whose data lists ids
// ({"ids":[...]}) ends only those: the requests the worker that went away
// held, not those already sent on to the worker that follows it.
//
// Results are handed over on the channel's reader thread without waiting:
// a request keeps at most its capacity of results; one past it that is not
// its last is dropped (streamed output), the last is always kept.
// Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/apps/channel/session.h"
#include "core/apps/worker/protocol.h"
#include "lib/base/context.h"
#include "lib/json/value.h"

namespace fernwick::appfiles {

// How long a file operation waits for the worker.
inline constexpr std::chrono::seconds kFileLimit{30};
// How many results a command run keeps waiting.
inline constexpr size_t kRunQueue = 256;

// The results one request waits for.
class Waiter : public std::enable_shared_from_this<Waiter> {
 public:
  explicit Waiter(size_t capacity) : capacity_(capacity) {}

  // Hands a result over without waiting; false once the request gave up or
  // when it was dropped for want of room.
  bool Offer(appworker::Result r);
  // Ends the request with a final result of code "io_error" (kept even when
  // the queue is full).
  void Fail(const std::string& id);

  enum class Got { kResult, kEnded, kTimedOut };
  // The next result in *out; kEnded once ctx has ended, kTimedOut at the
  // deadline (none: no limit).
  Got Next(const base::Context& ctx, std::optional<std::chrono::steady_clock::time_point> deadline,
           appworker::Result* out);
  // The request stopped listening: later results are dropped.
  void GiveUp();
  // How many results were dropped for want of room.
  size_t dropped() const;

 private:
  const size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<appworker::Result> queue_;
  std::optional<appworker::Result> final_;
  bool gave_up_ = false;
  bool woken_ = false;  // the context ended
  size_t dropped_ = 0;
};

// What one operation came back with.
struct Outcome {
  std::string code;  // "" when a result came; "io_error" or "stopped" otherwise
  appworker::Result result;
};

class WorkerRelay {
 public:
  WorkerRelay() = default;
  explicit WorkerRelay(pageapps::SendFn send) : send_(std::move(send)) {}
  WorkerRelay(const WorkerRelay&) = delete;
  WorkerRelay& operator=(const WorkerRelay&) = delete;

  // Sends op (its id replaced by a fresh one) and waits for its first
  // result: "stopped" once ctx ends, "io_error" when the window is closed,
  // the frame could not be sent or no result came within limit. A worker
  // that went away gives the result of code "io_error".
  Outcome Call(const base::Context& ctx, std::chrono::milliseconds limit, appworker::Op op);

  // Sets how frames reach the window, when nothing was set yet.
  void Bind(pageapps::SendFn send);

  // Files a waiter of capacity results under id; none once closed. The
  // caller removes it (Remove) on every way out.
  std::shared_ptr<Waiter> Open(const std::string& id, size_t capacity);
  void Remove(const std::string& id, const std::shared_ptr<Waiter>& w);
  // Sends one operation as a "worker" frame; false when the window did not
  // take it (or it cannot be encoded).
  bool Send(const appworker::Op& op);

  // A "worker" frame from the window: "gone" ends the waiting requests it
  // names, every one when it names none (see Gone); otherwise its data is a
  // result, handed to the waiter of its id (one
  // with done takes the waiter out). Undecodable results are dropped.
  void Frame(const pageapps::Frame& f);
  // The worker went away: ends with "io_error" the waiting requests data
  // lists as {"ids":[...]}, every one when it lists none. Nothing is sent
  // to stop its commands: they ended with it, and a stop would reach the
  // worker that takes its place and end the runs begun there.
  void Gone(std::string_view data);
  // Ends every waiting request with "io_error"; when the load ran
  // commands, asks the worker to stop them all ("stopped").
  void FailAll();
  // The window closed: nothing more is sent, every waiting request ends.
  void Close();

  // The page load ran commands (set by command runs, cleared by NewLoad).
  void MarkRanCommands();
  bool RanCommands() const;
  void NewLoad();
  // Stops every command of the window with the reason, when it ran any.
  void StopCommands(const std::string& reason);

  bool closed() const;
  // How many requests wait now.
  size_t waiting() const;

 private:
  // Ends with "io_error" the waiting requests of the ids (a JSON array of
  // texts), every one when none; whether the load ran commands.
  bool EndWaiting(const json::Value* ids);
  // Asks the worker to stop every command it runs, ending them with reason.
  void SendStopAll(const std::string& reason);

  pageapps::SendFn send_;
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<Waiter>> waiters_;
  bool closed_ = false;
  bool ran_commands_ = false;
};

// The operation's frame line as the window gets it: {"type":"worker","data":op}.
pageapps::Frame WorkerFrame(const appworker::Op& op);

}  // namespace fernwick::appfiles
