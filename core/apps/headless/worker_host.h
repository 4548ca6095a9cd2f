// What a service worker needs of the manager that owns it: its settings,
// the runtime launcher, tracked background tasks, the timers, and the
// manager's side of stops and crashes. The worker calls these with no lock
// of its own held.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/apps/headless/runtime.h"
#include "core/apps/headless/service.h"
#include "core/apps/headless/timers.h"

namespace fernwick::svcrun {

class Worker;

// The kinds of background task, each run on threads of its own so that no
// kind, and no one service, can take the threads another needs: a
// service's power calls never hold up any service's reading, idle stop or
// restart.
enum class TaskKind {
  kRead,   // a worker's reading task (one per running service)
  kPower,  // a power call of a service
  kChore,  // an idle stop, a delayed restart, the writing of queued answers
};

class WorkerHost {
 public:
  virtual ~WorkerHost() = default;
  virtual const Config& config() const = 0;
  virtual Launcher& launcher() = 0;
  virtual Timers& timers() = 0;
  // Starts fn as a tracked background task of kind; false (fn not run)
  // once the manager is closed or too many tasks of that kind run.
  virtual bool Track(TaskKind kind, std::function<void()> fn) = 0;
  virtual bool Closed() = 0;
  // Takes w out of the manager's table when it is still the entry of id.
  virtual void RemoveWorker(const std::string& id, const Worker* w) = 0;
  // The runtime of w ended without being asked to.
  virtual void Crashed(const std::shared_ptr<Worker>& w) = 0;
  // The manager's Stop of a service.
  virtual void StopService(const std::string& id, std::string_view reason) = 0;
  virtual void NotifyState(const std::string& id) = 0;
  virtual void Log(const std::string& line) = 0;
};

}  // namespace fernwick::svcrun
