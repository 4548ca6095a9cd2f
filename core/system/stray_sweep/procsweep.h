// Stray processes: found by the marker pipes they hold, and killed.
//
// A marker pipe is made before a child starts; the child inherits its write
// end as an extra descriptor, and nobody ever writes to it or reads from it.
// Every process that inherits the descriptor (a background child that left
// the command's process group, even one that called setsid) holds the same
// pipe, so after the child ended a sweep finds each holder through
// /proc/<pid>/fd (a "pipe:[inode]" link whose descriptor is open for
// writing) and kills it through a pidfd opened before the look, so that a
// process id taken over meanwhile is never hit.
//
// With FERNWICK_SWEEP_TEST_MARKER set (tests), a stray whose command line
// does not contain its value is left alone and named on standard error.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::procsweep {

// One marker pipe. Move-only; the destructor closes what is still open.
class Pipe {
 public:
  Pipe() = default;
  Pipe(Pipe&& o) noexcept;
  Pipe& operator=(Pipe&& o) noexcept;
  ~Pipe() { Close(); }

  // The write end to hand to a child (-1 once Started or Close ran).
  int write_fd() const { return write_; }
  // The identity of the pipe (its inode), 0 when unknown.
  uint64_t handle() const { return handle_; }
  // Closes this process's copy of the write end, once the child started.
  void Started();
  // Closes both ends still open here.
  void Close();

 private:
  friend base::Result<Pipe> NewPipe();
  friend std::optional<Pipe> Inherited(int fd, std::string_view name);
  int write_ = -1;
  int read_ = -1;
  uint64_t handle_ = 0;
};

// A new marker pipe (both ends close-on-exec in this process).
base::Result<Pipe> NewPipe();
// The inherited descriptor fd as a marker pipe: found only when it is a
// pipe end; it is then marked close-on-exec. name says what it is for.
std::optional<Pipe> Inherited(int fd, std::string_view name);

// What one sweep may end: every holder of the given pipes but these two.
//
// A holder can outrun a look at /proc: a chain of processes that each
// start a successor in a session of their own and end is never where the
// look finds it. So a sweeping process that is a child subreaper
// (BecomeSubreaper) adopts every orphan of what it started: between its
// looks at /proc it kills the holders among its own children (an unreaped
// child's id cannot pass to another process, so it is killed by id) and
// waits for each to end, when whatever it started meanwhile becomes our
// child too, round after round until none is left; and it repeats its looks
// until one finds no holder, each kill of a look waited for the same way.
struct Sweeper {
  pid_t self = 0;      // never ended (the sweeping process)
  pid_t launcher = 0;  // a second process never ended (0: none)
  // When set, the sweeping process is a subreaper: its ended children that
  // are not reaped elsewhere (for which this says false) are reaped by the
  // sweep, so that adopted strays do not stay as zombies.
  std::function<bool(pid_t)> reaped_elsewhere;

  // Kills the holders of pipes (those with a handle): at least `passes`
  // looks at /proc with a pause before each but the first, then more,
  // without pause, until a look finds no holder (at most kMaxPasses in
  // all); gives the kills that succeeded.
  int Sweep(const std::vector<const Pipe*>& pipes, int passes, std::chrono::milliseconds pause) const;
  static constexpr int kMaxPasses = 1000;
};

// Makes this process a child subreaper (PR_SET_CHILD_SUBREAPER): orphans of
// its descendants become its children rather than another process's.
base::Status BecomeSubreaper();

// For an app worker and a page worker: its own process and its parent spared.
Sweeper ForWorker();
Sweeper ForPageWorker();
// For the core after an app window's launcher ended: the processes of that
// launcher's group of responsibility. This system keeps no such grouping,
// so there is never one to sweep (nullopt).
std::optional<Sweeper> ForLauncher(pid_t launcher);

// Whether some process's executable lies inside folder (its links resolved).
bool RunningFrom(const std::string& folder);
// Whether signal 0 to pid succeeds.
bool Alive(pid_t pid);

}  // namespace fernwick::procsweep
