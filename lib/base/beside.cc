#include "lib/base/beside.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace base {

struct Beside::Done {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  // The kept thread it was handed to (guarded by the workers' lock).
  void* slot = nullptr;

  void Set() {
    std::lock_guard<std::mutex> l(mu);
    done = true;
    cv.notify_all();
  }
  void Await() {
    std::unique_lock<std::mutex> l(mu);
    cv.wait(l, [&] { return done; });
  }
};

namespace {

// Runs a task, keeping anything it throws inside the task.
void RunGuarded(const std::function<void()>& task) {
  try {
    task();
  } catch (...) {
  }
}

std::atomic<bool> g_fail_starts_for_test{false};
std::atomic<bool> g_hold_for_test{false};

// Starts a thread running f, failing as a system out of threads does while
// a test asks so.
template <typename F>
std::thread StartThread(F&& f) {
  if (g_fail_starts_for_test.load())
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  return std::thread(std::forward<F>(f));
}

// How long StartBesideThreads waits for the threads it started to be ready.
constexpr std::chrono::seconds kWarmLimit{2};

// The kept threads. Each waits for a task of its own; a task is handed only
// to an idle thread, so none queues behind another.
class Workers {
 public:
  ~Workers() {
    {
      std::lock_guard<std::mutex> l(mu_);
      stopping_ = true;
      for (auto& s : slots_) s->cv.notify_all();
    }
    for (auto& s : slots_)
      if (s->thread.joinable()) s->thread.join();
  }

  // Starts threads until n are kept, each handed warm as a first task, and
  // waits (a bounded while) until they are done with it: work handed then
  // finds them idle.
  size_t StartAll(size_t n, void (*warm)()) {
    std::unique_lock<std::mutex> l(mu_);
    while (!stopping_ && slots_.size() < std::min(n, kKeptBesideThreads)) {
      auto slot = std::make_unique<Slot>();
      slot->busy = true;
      slot->warming = true;
      slot->task = warm != nullptr ? warm : [] {};
      slot->done = std::make_shared<Beside::Done>();
      try {
        slot->thread = StartThread([this, s = slot.get()] { Loop(s); });
      } catch (const std::system_error&) {
        break;
      }
      slots_.push_back(std::move(slot));
      ++warming_;
    }
    warmed_.wait_for(l, kWarmLimit, [&] { return warming_ == 0; });
    return slots_.size();
  }

  // Hands task to an idle kept thread; false when there is none and no
  // more may be started.
  bool Start(std::function<void()>& task, const std::shared_ptr<Beside::Done>& done) {
    std::lock_guard<std::mutex> l(mu_);
    if (stopping_) return false;
    Slot* idle = nullptr;
    for (auto& s : slots_) {
      if (!s->busy) {
        idle = s.get();
        break;
      }
    }
    if (idle == nullptr) {
      if (slots_.size() >= kKeptBesideThreads) return false;
      auto slot = std::make_unique<Slot>();
      try {
        slot->thread = StartThread([this, s = slot.get()] { Loop(s); });
      } catch (const std::system_error&) {
        return false;
      }
      idle = slot.get();
      slots_.push_back(std::move(slot));
    }
    idle->busy = true;
    idle->task = std::move(task);
    idle->done = done;
    done->slot = idle;
    idle->cv.notify_all();
    return true;
  }

  // Tells the kept threads to look again for a task handed to them.
  void Wake() {
    std::lock_guard<std::mutex> l(mu_);
    for (auto& s : slots_) s->cv.notify_all();
  }

  // The task handed with done, taken back from its kept thread when that
  // thread has not woken to run it yet (the thread is idle again); empty
  // when it runs or ran there.
  std::function<void()> TakeBack(const std::shared_ptr<Beside::Done>& done) {
    std::lock_guard<std::mutex> l(mu_);
    auto* s = static_cast<Slot*>(std::exchange(done->slot, nullptr));
    if (s == nullptr || s->done != done || !s->task) return nullptr;
    std::function<void()> task = std::move(s->task);
    s->task = nullptr;
    s->done.reset();
    s->busy = false;
    return task;
  }

 private:
  struct Slot {
    std::thread thread;
    std::condition_variable cv;
    bool busy = false;  // guarded by Workers::mu_, as are the rest
    bool warming = false;  // running the first task StartAll handed it
    std::function<void()> task;
    std::shared_ptr<Beside::Done> done;
  };

  void Loop(Slot* s) {
    std::unique_lock<std::mutex> l(mu_);
    for (;;) {
      s->cv.wait(l, [&] { return stopping_ || (s->task && !g_hold_for_test.load()); });
      if (!s->task) return;  // stopping, nothing handed over
      std::function<void()> task = std::move(s->task);
      s->task = nullptr;
      std::shared_ptr<Beside::Done> done = std::move(s->done);
      done->slot = nullptr;
      l.unlock();
      RunGuarded(task);
      task = nullptr;  // what it held goes before the caller hears
      // Idle before the caller hears: the tasks it makes next find this
      // thread free.
      l.lock();
      s->busy = false;
      if (s->warming) {
        s->warming = false;
        --warming_;
        warmed_.notify_all();
      }
      done->Set();
    }
  }

  std::mutex mu_;
  bool stopping_ = false;
  std::vector<std::unique_ptr<Slot>> slots_;  // guarded by mu_
  size_t warming_ = 0;                        // guarded by mu_
  std::condition_variable warmed_;
};

Workers& Kept() {
  static Workers workers;
  return workers;
}

}  // namespace

size_t StartBesideThreads(size_t n, void (*warm)()) { return Kept().StartAll(n, warm); }

namespace {

std::atomic<bool> g_on_caller_for_test{false};
thread_local bool t_on_caller = false;

void RunOnCaller(const std::function<void()>& task) {
  t_on_caller = true;
  RunGuarded(task);
  t_on_caller = false;
}

}  // namespace

void RunBesideOnCallerForTest(bool on) { g_on_caller_for_test.store(on); }
void FailBesideThreadStartsForTest(bool on) { g_fail_starts_for_test.store(on); }
void HoldBesideThreadsForTest(bool on) {
  g_hold_for_test.store(on);
  if (!on) Kept().Wake();
}

bool Beside::OnCaller() { return t_on_caller; }

Beside::Beside(std::function<void()> task) {
  if (g_on_caller_for_test.load()) {
    RunOnCaller(task);
    return;
  }
  auto done = std::make_shared<Done>();
  if (Kept().Start(task, done)) {
    done_ = std::move(done);
    return;
  }
  // Shared with the thread: a start that fails leaves it here to run.
  auto held = std::make_shared<std::function<void()>>(std::move(task));
  try {
    thread_ = StartThread([held] { RunGuarded(*held); });
  } catch (const std::system_error&) {
    RunOnCaller(*held);
  }
}

void Beside::Wait() {
  if (done_) {
    // A kept thread that has not woken for the task by now would only add
    // its wake to the wait: the task runs here instead.
    if (std::function<void()> task = Kept().TakeBack(done_)) {
      RunOnCaller(task);
    } else {
      done_->Await();
    }
    done_.reset();
  }
  if (thread_.joinable()) thread_.join();
}

}  // namespace base
