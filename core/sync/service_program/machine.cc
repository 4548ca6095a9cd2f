#include "core/sync/service_program/machine.h"

#include <algorithm>

namespace fernwick::servicerun {

std::string_view StateName(MachineState s) {
  switch (s) {
    case MachineState::kOff: return "off";
    case MachineState::kStarting: return "starting";
    case MachineState::kRunning: return "running";
    case MachineState::kStopping: return "stopping";
    case MachineState::kRestarting: return "restarting";
    case MachineState::kFailed: return "failed";
  }
  return "off";
}

std::vector<Command> Machine::EnterStarting(Clock::time_point now) {
  state_ = MachineState::kStarting;
  deadline_ = now + limits_.start_deadline;
  return {Command{CommandKind::kSpawn}, Command{CommandKind::kWake, deadline_}};
}

std::vector<Command> Machine::Exited(Clock::time_point now) {
  deadline_ = {};
  while (!exits_.empty() && now - exits_.front() >= limits_.exit_window) exits_.pop_front();
  exits_.push_back(now);
  if (exits_.size() >= limits_.failure_limit) {
    state_ = MachineState::kFailed;
    detached_ = true;
    return {Command{CommandKind::kDetach}};
  }
  state_ = MachineState::kRestarting;
  const size_t earlier = exits_.size() - 1;
  const auto delay = limits_.delays.empty() ? std::chrono::milliseconds(0)
                                            : limits_.delays[std::min(earlier, limits_.delays.size() - 1)];
  retry_at_ = now + delay;
  return {Command{CommandKind::kWake, retry_at_}};
}

std::vector<Command> Machine::Step(Clock::time_point now, Event e) {
  switch (e.kind) {
    case EventKind::kWant:
      want_ = e.on;
      switch (state_) {
        case MachineState::kOff:
          if (e.on) return EnterStarting(now);
          return {};
        case MachineState::kStarting:
        case MachineState::kRunning:
          if (e.on) return {};
          state_ = MachineState::kStopping;
          deadline_ = {};
          return {Command{CommandKind::kStop}};
        case MachineState::kRestarting:
          if (!e.on) {
            state_ = MachineState::kOff;
            retry_at_ = {};
          }
          return {};
        case MachineState::kFailed:
          // detached_ stays: the next start that reaches ready resumes.
          if (!e.on) state_ = MachineState::kOff;
          return {};
        case MachineState::kStopping: return {};
      }
      return {};
    case EventKind::kSpawned:
      if (state_ == MachineState::kStopping) return {Command{CommandKind::kStop}};
      return {};
    case EventKind::kReady:
      if (state_ != MachineState::kStarting) return {};
      state_ = MachineState::kRunning;
      deadline_ = {};
      if (!detached_) return {};
      detached_ = false;
      return {Command{CommandKind::kAttach}};
    case EventKind::kExited:
      switch (state_) {
        case MachineState::kStopping:
          state_ = MachineState::kOff;
          if (want_) return EnterStarting(now);
          return {};
        case MachineState::kStarting:
        case MachineState::kRunning: return Exited(now);
        default: return {};
      }
    case EventKind::kTick:
      if (state_ == MachineState::kStarting && deadline_ != Clock::time_point{} && now >= deadline_) {
        deadline_ = {};
        return {Command{CommandKind::kKill}};
      }
      if (state_ == MachineState::kRestarting && now >= retry_at_) {
        retry_at_ = {};
        return EnterStarting(now);
      }
      return {};
    case EventKind::kRestart:
      if (state_ != MachineState::kFailed) return {};
      exits_.clear();
      if (want_) return EnterStarting(now);
      state_ = MachineState::kOff;
      return {};
  }
  return {};
}

}  // namespace fernwick::servicerun
