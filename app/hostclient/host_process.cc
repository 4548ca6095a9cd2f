#include "app/hostclient/host_process.h"

#include <signal.h>

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "app/hostclient/bootstrap.h"

namespace fernwick::app::hostclient {
namespace {

// "30.0", "0.5": a whole number keeps one decimal place.
std::string SecondsText(double s) {
  std::string t = fmt::format("{}", s);
  if (t.find_first_of(".eEn") == std::string::npos) t += ".0";
  return t;
}

constexpr double kGrace = 0.5;      // after an exit, for the last line to reach the drain
constexpr double kTermWait = 5;     // after SIGTERM for a time-out or a refused READY line
constexpr double kFailedWait = 10;  // after a FAILED line, for the core to end by itself
constexpr double kSignalWait = 2;   // after each signal of stop

}  // namespace

struct HostProcess::ExitWaiter {
  std::shared_ptr<HostChild> child;
  std::optional<loop::TimerID> timer;
  std::function<void(bool)> then;
};

struct HostProcess::BootWait {
  std::shared_ptr<HostChild> child;
  loop::Time deadline;
  loop::TimerID deadlineTimer = 0;
  std::optional<loop::Time> graceEnd;
  loop::TimerID graceTimer = 0;
};

HostProcess::HostProcess(loop::Loop& loop, HostLaunch launch, std::vector<double> restartDelays,
                         double fastFailureWindow, int fastFailureLimit)
    : launch(std::move(launch)),
      restartDelays(restartDelays.empty() ? std::vector<double>{0} : std::move(restartDelays)),
      fastFailureWindow(fastFailureWindow),
      fastFailureLimit(fastFailureLimit),
      loop_(loop) {}

HostProcess::~HostProcess() {
  for (auto& w : exitWaiters_)
    if (w->timer) loop_.Cancel(*w->timer);
  if (boot_) {
    loop_.Cancel(boot_->deadlineTimer);
    if (boot_->graceEnd) loop_.Cancel(boot_->graceTimer);
  }
}

template <class F>
loop::Task HostProcess::guarded(F f) {
  return [alive = std::weak_ptr<int>(alive_), f = std::move(f)]() mutable {
    if (alive.lock()) f();
  };
}

std::function<void()> HostProcess::wakeFor() {
  // Runs on a drain's or the exit watch's thread: only posts.
  return [this, loop = &loop_, alive = std::weak_ptr<int>(alive_)] {
    loop->Post([this, alive] {
      if (!alive.lock()) return;
      if (child_) child_->takeWake();
      recheck();
    });
  };
}

void HostProcess::setState(HostState s) {
  if (emittedState_ && s == state_) return;
  emittedState_ = true;
  state_ = std::move(s);
  if (!firstOutcomeDelivered_ && state_.kind != HostState::Case::starting) {
    firstOutcomeDelivered_ = true;
    auto waiters = std::move(startWaiters_);
    startWaiters_.clear();
    for (auto& w : waiters) w(state_);
  }
  if (onState) onState(state_);
}

void HostProcess::markStopped() {
  if (state_.kind == HostState::Case::running || state_.kind == HostState::Case::starting) {
    setState(HostState::stopped("stopped"));
  }
}

std::string HostProcess::stderrTail() const { return child_ ? child_->stderrDrain().text() : ""; }

std::optional<pid_t> HostProcess::pid() {
  if (child_ && child_->running()) return child_->pid();
  return std::nullopt;
}

std::optional<int> HostProcess::exitStatus() {
  if (!child_ || child_->running()) return std::nullopt;
  return child_->status();
}

void HostProcess::start(std::function<void(const HostState&)> then) {
  static std::once_flag sigpipe;
  std::call_once(sigpipe, [] { ::signal(SIGPIPE, SIG_IGN); });
  if (!taskMade_) {
    taskMade_ = true;
    supervising_ = true;
    loop_.Post(guarded([this] {
      // Stopped before it began: stop has recorded the state.
      if (stopRequested_) return endSupervision();
      setState(HostState::starting());
      failures_.clear();
      attempt_ = 0;
      launchNext();
    }));
  }
  if (!firstOutcomeDelivered_) {
    if (then) startWaiters_.push_back(std::move(then));
    return;
  }
  if (then) then(state_);
}

void HostProcess::launchNext() {
  if (stopRequested_) return endSupervision();
  // The new child's threads start before it is current: its wakes find it.
  std::shared_ptr<HostChild> child = HostChild::launch(launch, wakeFor());
  if (!child) {
    setState(HostState::stopped("could not start " + launch.binary));
    return endSupervision();
  }
  child_ = child;
  boot_ = std::make_unique<BootWait>();
  boot_->child = child;
  boot_->deadline = loop_.Now() + loop::Seconds(launch.readyTimeout);
  boot_->deadlineTimer = loop_.PostAfter(loop::Seconds(launch.readyTimeout), guarded([this] { recheck(); }));
  loop_.Post(guarded([this] { recheck(); }));
}

void HostProcess::recheck() {
  // Exit waits first: a bootstrap outcome may start new ones.
  std::vector<std::shared_ptr<ExitWaiter>> done;
  for (auto it = exitWaiters_.begin(); it != exitWaiters_.end();) {
    if (!(*it)->child->running()) {
      done.push_back(*it);
      it = exitWaiters_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& w : done) {
    if (w->timer) loop_.Cancel(*w->timer);
    w->then(true);
  }
  if (boot_) checkBootstrap();
}

void HostProcess::checkBootstrap() {
  BootWait& b = *boot_;
  auto finish = [this](Boot outcome, std::string line = "") {
    loop_.Cancel(boot_->deadlineTimer);
    if (boot_->graceEnd) loop_.Cancel(boot_->graceTimer);
    boot_.reset();
    onBootstrap(outcome, line);
  };
  if (auto line = BootstrapLine(b.child->stdoutDrain().text())) return finish(Boot::line, *line);
  if (!b.graceEnd) {
    if (stopRequested_) return finish(Boot::stopRequested);
    if (b.child->running()) {
      if (loop_.Now() >= b.deadline) finish(Boot::timedOut);
      return;
    }
    b.graceEnd = loop_.Now() + loop::Seconds(kGrace);
    b.graceTimer = loop_.PostAfter(loop::Seconds(kGrace), guarded([this] { recheck(); }));
  }
  if (loop_.Now() < *b.graceEnd && !b.child->stdoutDrain().atEnd()) return;
  if (auto line = BootstrapLine(b.child->stdoutDrain().text())) return finish(Boot::line, *line);
  finish(Boot::exited);
}

void HostProcess::onBootstrap(Boot outcome, const std::string& line) {
  std::shared_ptr<HostChild> child = child_;
  switch (outcome) {
    case Boot::stopRequested:
      return endSupervision();
    case Boot::exited:
      setState(HostState::stopped(fmt::format("exited before ready (status {})", child->status().value_or(-1))));
      return endSupervision();
    case Boot::timedOut:
      child->signal(SIGTERM);
      return waitForExit(child, kTermWait, [this, child](bool) {
        endChild(child, [this] {
          setState(HostState::stopped("no line within " + SecondsText(launch.readyTimeout) + "s"));
          endSupervision();
        });
      });
    case Boot::line:
      break;
  }
  auto read = ReadBootstrapLine(line, child->pid());
  if (line.starts_with("FAILED ")) {
    setState(HostState::failed(std::get<HostFailure>(read)));
    return waitForExit(child, kFailedWait, [this, child](bool) { endChild(child, [this] { endSupervision(); }); });
  }
  if (auto* refused = std::get_if<HostFailure>(&read)) {
    HostFailure failure = *refused;
    child->signal(SIGTERM);
    return waitForExit(child, kTermWait, [this, child, failure](bool) {
      endChild(child, [this, failure] {
        setState(HostState::failed(failure));
        endSupervision();
      });
    });
  }
  const AcceptedReady& accepted = std::get<AcceptedReady>(read);
  started_ = loop_.Now();
  auto client = LoopbackHostClient::Make(loop_, accepted.port, child->secret(), NetworkConfiguration::makeEphemeral());
  setState(HostState::running(accepted.ready));
  if (onReady) onReady(accepted.ready, client);
  waitForExit(child, std::nullopt, [this](bool) { onReadyExit(); });
}

void HostProcess::onReadyExit() {
  if (stopRequested_) {
    // No restart follows, and a core that is gone is not running.
    markStopped();
    return endSupervision();
  }
  if (child_->status() == restartStatus) {
    setState(HostState::starting());
    attempt_ = 0;
    return launchNext();
  }
  const loop::Time now = loop_.Now();
  const loop::Duration window = loop::Seconds(fastFailureWindow);
  if (now - started_ >= window) failures_.clear();
  std::erase_if(failures_, [&](loop::Time t) { return now - t > window; });
  failures_.push_back(now);
  if (static_cast<int64_t>(failures_.size()) > fastFailureLimit) {
    setState(HostState::stopped(fmt::format("exited {} times in a row", failures_.size())));
    return endSupervision();
  }
  const double delay = restartDelays[std::min(attempt_, restartDelays.size() - 1)];
  ++attempt_;
  setState(HostState::starting());
  loop_.PostAfter(loop::Seconds(delay), guarded([this] { launchNext(); }));
}

void HostProcess::waitForExit(const std::shared_ptr<HostChild>& child, std::optional<double> timeout,
                              std::function<void(bool)> then) {
  if (!child->running()) {
    then(true);
    return;
  }
  auto w = std::make_shared<ExitWaiter>();
  w->child = child;
  w->then = std::move(then);
  if (timeout) {
    w->timer = loop_.PostAfter(loop::Seconds(*timeout), guarded([this, weak = std::weak_ptr<ExitWaiter>(w)] {
      auto waiter = weak.lock();
      if (!waiter) return;
      auto it = std::find(exitWaiters_.begin(), exitWaiters_.end(), waiter);
      if (it == exitWaiters_.end()) return;
      exitWaiters_.erase(it);
      waiter->then(!waiter->child->running());
    }));
  }
  exitWaiters_.push_back(std::move(w));
}

void HostProcess::sendSignalThenWait(const std::shared_ptr<HostChild>& child, int sig,
                                     std::function<void(bool)> then) {
  child->signal(sig);
  waitForExit(child, kSignalWait, std::move(then));
}

void HostProcess::endChild(const std::shared_ptr<HostChild>& child, std::function<void()> then) {
  if (!child->running()) return then();
  sendSignalThenWait(child, SIGTERM, [this, child, then](bool exited) {
    if (exited) return then();
    sendSignalThenWait(child, SIGKILL, [then](bool) { then(); });
  });
}

void HostProcess::stop(double timeout, std::function<void(bool)> then) {
  stopRequested_ = true;
  auto answer = [this, then = std::move(then)](bool result) {
    markStopped();
    // The exit may have been seen here before the wait begun at READY hears
    // of it: once the core is gone, supervision is over when stop answers.
    if (!child_ || !child_->running()) endSupervision();
    if (then) then(result);
  };
  if (!child_) {
    setState(HostState::stopped("stopped"));
    return answer(true);
  }
  // A bootstrap wait under way ends with the stop request.
  loop_.Post(guarded([this] { recheck(); }));
  std::shared_ptr<HostChild> child = child_;
  child->closeStdin();
  if (!child->running()) return answer(true);
  waitForExit(child, timeout, [this, child, answer](bool exited) {
    if (exited) return answer(true);
    sendSignalThenWait(child, SIGTERM, [this, child, answer](bool exited) {
      if (exited) return answer(false);
      sendSignalThenWait(child, SIGKILL, [answer](bool) { answer(false); });
    });
  });
}

void HostProcess::waitUntilExited(double timeout, std::function<void(bool)> then) {
  stopRequested_ = true;
  loop_.Post(guarded([this] { recheck(); }));
  if (!child_) {
    if (then) then(true);
    return;
  }
  waitForExit(child_, timeout, [this, then = std::move(then)](bool exited) {
    // The exit may be seen here before the wait begun at READY hears of it,
    // or that wait may have heard of it before this call, taken it for a
    // crash and put a restart on the loop: either way, once the core is
    // gone supervision is over when this answers (the restart, when it
    // comes, finds the stop requested and starts nothing).
    if (exited) {
      markStopped();
      endSupervision();
    }
    if (then) then(exited);
  });
}

}  // namespace fernwick::app::hostclient
