// Starting outside programs for the person: coding agents, page commands,
// the agent-session relay.
//
// A program runs as the leader of a process group of its own, with exactly
// the environment it is given (an empty list gives it none), its input fed
// from bytes and its output copied into sinks as it comes. When it exits its
// whole group is killed, so nothing it left running survives it. Its end is
// reported only after its output has drained: a pipe kept open by a process
// outside the group is cut at the first 2-second look that saw no new byte.
// Ending the caller's context, or Kill, kills the group at once.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::runner {

// Where a program's output goes. Write is called on the runner's own
// thread, in order, never concurrently for one process.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void Write(std::string_view bytes) = 0;
};

struct Spec {
  std::vector<std::string> argv;  // argv[0]: the program's absolute path
  std::string dir;                // absolute working folder
  std::vector<std::string> env;   // NAME=value entries, passed unchanged
  // Bytes fed to standard input, which then ends; none: empty input.
  std::optional<std::string> stdin_bytes;
  // Sinks for standard output and error; none: the output is dropped. The
  // same sink for both gets both streams through one pipe. Each must live
  // until Wait has returned.
  Sink* out = nullptr;
  Sink* err = nullptr;
};

// A started program.
class Process {
 public:
  virtual ~Process() = default;
  // Ends the program and its whole group now; nothing once it is done.
  virtual base::Status Kill() = 0;
  // The program's process id, which is also its group id.
  virtual int Pid() const = 0;
  // Blocks until the program has exited, its group is gone and its output
  // has drained. Ok for exit status 0; otherwise "runner: exit status N" or
  // "runner: signal: killed". Any number of callers may wait.
  virtual base::Status Wait() = 0;
  // Once Wait has returned: the exit code, or -1 when a signal ended it.
  virtual int ExitCode() const = 0;
};

// Starts spec.argv[0]. Refuses "runner: the program must be an absolute
// path" and "runner: the working folder must be an absolute path" before
// anything is opened. A destroyed Process kills what is left of its group
// and returns once its thread has ended.
base::Result<std::unique_ptr<Process>> Start(const base::Context& ctx, Spec spec);

}  // namespace fernwick::runner
