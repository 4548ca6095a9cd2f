// The restart machine of the live-room service program: when to start it,
// stop it, kill a start that hangs, start it again after it ends, and when
// to give up on it. It holds no timers, threads or processes: its owner
// feeds it one event at a time with the current time (under the owner's
// lock) and carries out the commands Step returns, in order.
//
//   wanted → starting → (spawned, ready) → running
//   an exit while starting or running → restarting, started again after
//     0.5, 1, 2, then 4 s (the count of exits in the last 120 s picks the
//     delay); the fifth exit within 120 s → failed, consultation detached
//   failed → (restart) → starting; the next ready attaches again
//   not wanted → stopping → (exit) → off
// A start that is not ready 20 s after entering starting is killed; its
// exit counts like any other.
#pragma once

#include <chrono>
#include <deque>
#include <string_view>
#include <vector>

namespace fernwick::servicerun {

using Clock = std::chrono::steady_clock;

enum class MachineState { kOff, kStarting, kRunning, kStopping, kRestarting, kFailed };

// "off", "starting", "running", "stopping", "restarting" or "failed".
std::string_view StateName(MachineState s);

enum class EventKind {
  kWant = 1,     // on: the program is wanted, or not
  kSpawned = 2,  // a start got READY and its process is registered
  kReady = 3,    // the started program attached and took the sync key
  kExited = 4,   // the program ended, or a start failed
  kTick = 5,     // the wake timer fired
  kRestart = 6,  // a restart after failure is asked for
};

struct Event {
  EventKind kind;
  bool on = false;  // kWant only
};

enum class CommandKind {
  kSpawn = 1,   // begin a start
  kStop = 2,    // end the running program gently
  kKill = 3,    // kill the running program
  kWake = 4,    // deliver kTick at `at`, replacing an earlier wake
  kDetach = 5,  // stop consulting the program (and log it)
  kAttach = 6,  // consult the program again
};

struct Command {
  CommandKind kind;
  Clock::time_point at{};  // kWake only
  bool operator==(const Command&) const = default;
};

// The machine's limits; the defaults are the product's.
struct MachineLimits {
  std::chrono::milliseconds start_deadline{20'000};
  std::chrono::milliseconds exit_window{120'000};
  size_t failure_limit = 5;
  std::vector<std::chrono::milliseconds> delays{
      std::chrono::milliseconds(500), std::chrono::milliseconds(1000), std::chrono::milliseconds(2000),
      std::chrono::milliseconds(4000), std::chrono::milliseconds(8000)};
};

class Machine {
 public:
  Machine() = default;
  explicit Machine(MachineLimits limits) : limits_(std::move(limits)) {}

  std::vector<Command> Step(Clock::time_point now, Event e);
  MachineState State() const { return state_; }
  bool Detached() const { return detached_; }

 private:
  std::vector<Command> EnterStarting(Clock::time_point now);
  std::vector<Command> Exited(Clock::time_point now);

  MachineLimits limits_;
  MachineState state_ = MachineState::kOff;
  bool want_ = false;
  std::deque<Clock::time_point> exits_;  // oldest first, inside the window
  Clock::time_point retry_at_{};         // epoch: none due
  Clock::time_point deadline_{};         // epoch: none set
  bool detached_ = false;
};

}  // namespace fernwick::servicerun
