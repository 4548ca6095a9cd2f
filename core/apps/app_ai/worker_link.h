// What an ask needs of an app window's link to its own worker process (the
// worker relay of the window): waiters for the results of one request,
// sending an operation, and one operation awaited with a time limit.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "core/apps/worker/protocol.h"
#include "lib/base/chan.h"
#include "lib/base/context.h"

namespace fernwick::appai {

// Where the results of one request go. The link closes nothing; the
// waiter's owner closes it once it stops reading, so that a result that
// comes later is dropped instead of waited on.
using Results = std::shared_ptr<base::Chan<appworker::Result>>;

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
  // Files results under the request id and notes that the window's page
  // ran commands; false when the window has closed (nothing filed). When
  // the window's worker goes away, each waiter gets a last result with
  // code "io_error".
  virtual bool File(const std::string& id, Results results) = 0;
  // Takes the waiter of id out (nothing when none).
  virtual void Unfile(const std::string& id) = 0;
  // Sends one operation to the worker; false when it could not be sent.
  virtual bool Send(const appworker::Op& op) = 0;
  // Sends op under a fresh id and waits for its one result at most limit.
  virtual WorkerAnswer OpFor(const base::Context& ctx, std::chrono::milliseconds limit, appworker::Op op) = 0;
  // The core's configuration folder, which worker operations must not reach.
  virtual std::string ConfigDir() const = 0;
};

}  // namespace fernwick::appai
