// What an ask needs of an app window's link to its own worker process (the
// worker relay of the window): a request waiting for its results, sending
// an operation, and one operation awaited with a time limit.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/apps/worker/protocol.h"
#include "lib/base/context.h"

namespace fernwick::appai {

// The results of one request as they arrive.
class Waiting {
 public:
  virtual ~Waiting() = default;
  enum class Got { kResult, kEnded, kTimedOut };
  // The next result in *out (results that came are handed out first);
  // kEnded once ctx has ended, kTimedOut at the deadline (none: no limit).
  virtual Got Next(const base::Context& ctx, std::optional<std::chrono::steady_clock::time_point> deadline,
                   appworker::Result* out) = 0;
  // The request stopped listening: later results are dropped.
  virtual void GiveUp() = 0;
};

// The answer to one awaited operation: an error code of the wait ("" when
// a result came: "stopped" when the context ended, "io_error" when the
// window is gone or the limit passed) and the result.
struct WorkerAnswer {
  std::string code;
  appworker::Result result;
};

class WorkerLink {
 public:
  virtual ~WorkerLink() = default;
  // Files a request waiting under id with room for that many results and
  // notes that the window's page ran commands; none when the window has
  // closed. When the window's worker goes away, each waiting request gets
  // a last result with code "io_error".
  virtual std::shared_ptr<Waiting> Open(const std::string& id, size_t room) = 0;
  // Takes the request of id out when it still is w.
  virtual void Remove(const std::string& id, const std::shared_ptr<Waiting>& w) = 0;
  // Sends one operation to the worker; false when it could not be sent.
  virtual bool Send(const appworker::Op& op) = 0;
  // Sends op under a fresh id and waits for its one result at most limit.
  virtual WorkerAnswer OpFor(const base::Context& ctx, std::chrono::milliseconds limit, appworker::Op op) = 0;
  // The core's configuration folder, which worker operations must not reach.
  virtual std::string ConfigDir() const = 0;
};

}  // namespace fernwick::appai
