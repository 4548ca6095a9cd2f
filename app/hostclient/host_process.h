// HostProcess: the app's supervisor of the core program, on the run loop.
//
// start launches the core (HostChild), waits for its READY or FAILED line
// and reports each state through onState; every accepted READY also goes to
// onReady with a new LoopbackHostClient bound to that start's port and
// secret. A ready core that exits is started again: at once after status 75,
// otherwise after the next of restartDelays; the fourth exit within
// fastFailureWindow (with the app's values) ends supervision "exited 4 times
// in a row". Any failure before READY ends it at once: no start, an exit, a
// FAILED line, a refused READY line ("bad-ready"), no line in time.
//
// A core that has not ended after those waits (a time-out, a refused READY
// line, a FAILED line) is ended the way stop ends it, SIGTERM then SIGKILL,
// before supervision ends: a hung core would otherwise keep the
// single-instance lock and the port from every later start.
//
// Everything runs on the loop's thread; waits are timers on the loop's clock
// and wakes posted by the child's drains and exit watch, so the loop never
// blocks. Callbacks run synchronously on the loop thread and must not wait
// for supervision. The loop must outlive the object; tasks it leaves on the
// loop do nothing once it is destroyed. Destroying it kills a core that
// still runs, with its process group.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/hostclient/host_child.h"
#include "app/hostclient/host_state.h"
#include "app/hostclient/loopback_client.h"
#include "app/loop/loop.h"

namespace fernwick::app::hostclient {

// What the app's quit sequence needs of the supervised core.
class QuitHostProcess {
 public:
  virtual ~QuitHostProcess() = default;
  virtual bool isRunning() const = 0;
  // Ends supervision without touching the core and waits at most timeout
  // seconds for it to exit; then(true) once it has.
  virtual void waitUntilExited(double timeout, std::function<void(bool)> then) = 0;
  // Ends supervision and the core: end of input, timeout seconds, SIGTERM and
  // 2 s, SIGKILL and 2 s; then(true) when it ended without a signal or there
  // was nothing to end.
  virtual void stop(double timeout, std::function<void(bool)> then) = 0;
};

class HostProcess : public QuitHostProcess {
 public:
  // The status with which the core asks to be started again at once.
  static constexpr int restartStatus = 75;

  // restartDelays empty becomes {0}.
  HostProcess(loop::Loop& loop, HostLaunch launch, std::vector<double> restartDelays = {0.5, 1, 2, 4, 8},
              double fastFailureWindow = 60, int fastFailureLimit = 3);
  ~HostProcess() override;
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // Starts supervision (once per object) and gives its first outcome,
  // running, failed or stopped, to then; at once when it is already known.
  void start(std::function<void(const HostState&)> then);
  void stop(double timeout, std::function<void(bool)> then) override;
  void waitUntilExited(double timeout, std::function<void(bool)> then) override;
  bool isRunning() const override { return state_.kind == HostState::Case::running; }

  const HostState& state() const { return state_; }
  // The last 65,536 bytes of the current child's standard error; "" without a child.
  std::string stderrTail() const;
  // The current child's process id while it runs.
  std::optional<pid_t> pid();
  // The current child's termination status once it has ended.
  std::optional<int> exitStatus();
  // Whether supervision is under way (started and not ended).
  bool supervising() const { return supervising_; }

  std::function<void(const HostState&)> onState;
  std::function<void(const HostReady&, std::shared_ptr<LoopbackHostClient>)> onReady;

  const HostLaunch launch;
  const std::vector<double> restartDelays;
  const double fastFailureWindow;
  const int fastFailureLimit;

 private:
  struct ExitWaiter;
  struct BootWait;
  enum class Boot { line, exited, timedOut, stopRequested };

  void setState(HostState s);
  // Records stopped "stopped" when the state is running or starting.
  void markStopped();
  void endSupervision() { supervising_ = false; }

  void launchNext();
  void onBootstrap(Boot outcome, const std::string& line);
  void onReadyExit();

  // then(true) once child has exited, then(false) when timeout seconds pass
  // first (no timeout: only the exit).
  void waitForExit(const std::shared_ptr<HostChild>& child, std::optional<double> timeout,
                   std::function<void(bool)> then);
  // SIGTERM, 2 s, SIGKILL, 2 s, as far as needed; then whatever happened.
  void endChild(const std::shared_ptr<HostChild>& child, std::function<void()> then);
  void sendSignalThenWait(const std::shared_ptr<HostChild>& child, int sig, std::function<void(bool)> then);

  // Posted by the child's wakes and by timers: looks again at every wait.
  void recheck();
  void checkBootstrap();
  std::function<void()> wakeFor();
  template <class F>
  loop::Task guarded(F f);

  loop::Loop& loop_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  HostState state_;
  std::shared_ptr<HostChild> child_;
  bool taskMade_ = false;
  bool supervising_ = false;
  bool stopRequested_ = false;
  bool firstOutcomeDelivered_ = false;
  bool emittedState_ = false;
  std::vector<std::function<void(const HostState&)>> startWaiters_;

  std::vector<loop::Time> failures_;
  size_t attempt_ = 0;
  loop::Time started_{};

  std::vector<std::shared_ptr<ExitWaiter>> exitWaiters_;
  std::unique_ptr<BootWait> boot_;
};

}  // namespace fernwick::app::hostclient
