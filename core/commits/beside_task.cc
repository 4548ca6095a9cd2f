#include "core/commits/beside_task.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace fernwick::commits {

struct BesideTask::Done {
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

// What a kept thread does first: makes its memory arena and touches the
// pages a page's first save asks of it (copies of a large page on the heap,
// a read's block on the stack; base::KeepLargeBuffers keeps them once
// freed), so that that save finds them mapped.
constexpr size_t kArenaWarmBytes = size_t{512} << 10;
constexpr size_t kStackWarmBytes = size_t{64} << 10;
constexpr size_t kPageBytes = 4096;
// How long StartBesideWorkers waits for the threads it started to be ready.
constexpr std::chrono::seconds kWarmLimit{2};

void WarmThread() {
  volatile char* heap = static_cast<char*>(::operator new(kArenaWarmBytes));
  for (size_t at = 0; at < kArenaWarmBytes; at += kPageBytes) heap[at] = 0;
  ::operator delete(const_cast<char*>(heap));
  volatile char stack[kStackWarmBytes];
  for (size_t at = 0; at < kStackWarmBytes; at += kPageBytes) stack[at] = 0;
  (void)stack[0];
}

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

  // Starts the threads not yet started, each handed a first task that
  // makes its memory arena (the first allocation of a thread does), and
  // waits (a bounded while) until they are done with it: a task handed
  // then finds them idle.
  size_t StartAll() {
    std::unique_lock<std::mutex> l(mu_);
    while (!stopping_ && slots_.size() < kBesideWorkers) {
      auto slot = std::make_unique<Slot>();
      slot->busy = true;
      slot->warming = true;
      slot->task = WarmThread;
      slot->done = std::make_shared<BesideTask::Done>();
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
  bool Start(std::function<void()>& task, const std::shared_ptr<BesideTask::Done>& done) {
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
      if (slots_.size() >= kBesideWorkers) return false;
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
  std::function<void()> TakeBack(const std::shared_ptr<BesideTask::Done>& done) {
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
    std::shared_ptr<BesideTask::Done> done;
  };

  void Loop(Slot* s) {
    std::unique_lock<std::mutex> l(mu_);
    for (;;) {
      s->cv.wait(l, [&] { return stopping_ || (s->task && !g_hold_for_test.load()); });
      if (!s->task) return;  // stopping, nothing handed over
      std::function<void()> task = std::move(s->task);
      s->task = nullptr;
      std::shared_ptr<BesideTask::Done> done = std::move(s->done);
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

size_t StartBesideWorkers() { return Kept().StartAll(); }

namespace {

std::atomic<bool> g_on_caller_for_test{false};
thread_local bool t_on_caller = false;

void RunOnCaller(const std::function<void()>& task) {
  t_on_caller = true;
  RunGuarded(task);
  t_on_caller = false;
}

}  // namespace

void RunBesideTasksOnCallerForTest(bool on) { g_on_caller_for_test.store(on); }
void FailBesideThreadStartsForTest(bool on) { g_fail_starts_for_test.store(on); }
void HoldKeptThreadsForTest(bool on) {
  g_hold_for_test.store(on);
  if (!on) Kept().Wake();
}

bool BesideTask::OnCaller() { return t_on_caller; }

BesideTask::BesideTask(std::function<void()> task) {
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

void BesideTask::Wait() {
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

}  // namespace fernwick::commits
