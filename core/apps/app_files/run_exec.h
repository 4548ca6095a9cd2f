// One command run through the window's worker: the "exec" sent, its
// results followed (started, output pieces, the end), a kill when the call
// ends, and the reply the page gets.
//
// Execute registers the run under a fresh id with room for kRunQueue
// results, marks that the load ran commands, and sends the operation. When
// the call's context ends it sends a kill ("revoked" when the power was
// taken away, else "stopped") and waits at most kill_wait more for the
// run's end. A last result with an error code after the process had
// started (the worker went away) counts as a run ended "stopped".
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/apps/app_files/worker_relay.h"
#include "lib/base/context.h"

namespace fernwick::appfiles {

inline constexpr std::chrono::seconds kKillWait{10};

struct RunEvents {
  // The process id, once: from the first result that has one, or 0 when
  // the run ended without one.
  std::function<void(int64_t pid)> started;
  // A piece of output of a streaming run ("stdout" or "stderr").
  std::function<void(const std::string& stream, const std::string& bytes)> output;
  // Asked when the call's context ends: whether the power was taken away.
  std::function<bool()> revoked;
};

struct Executed {
  enum Kind { kNotSent, kNotFinished, kFinished };
  Kind kind = kNotSent;
  appworker::Result result;  // the last result (kFinished)
};

Executed Execute(WorkerRelay& relay, const base::Context& ctx, const appworker::ExecOp& exec, const RunEvents& ev,
                 std::chrono::milliseconds kill_wait = kKillWait);

// The end as the page reads it: "code-change", "reload" and "quit" are
// "stopped"; "" is "stopped" too.
std::string ReplyEnd(const std::string& end);

// The reply of a finished run: {"exitCode","stdout","stderr","end"}, every
// key present; the outputs decoded from the result's value, bytes that are
// not UTF-8 as U+FFFD.
std::string RunReply(const appworker::Result& result, const std::string& end);

// The words logged for a run: kept while their lengths sum to at most 2,048
// bytes; the first past it becomes "…" and the rest is left out.
std::vector<std::string> LoggedArgv(const std::vector<std::string>& argv);

}  // namespace fernwick::appfiles
