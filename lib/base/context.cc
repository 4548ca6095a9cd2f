#include "lib/base/context.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace base {
namespace detail {

struct ContextState {
  using TimePoint = Context::TimePoint;

  explicit ContextState(bool can_end) : can_end(can_end) {}
  ~ContextState();

  // Ends the context (once); runs the callbacks outside the lock.
  void End(bool by_timeout);
  // Ends the context when its deadline has passed; true when done.
  bool CheckDeadline();

  const bool can_end;
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::atomic<bool> ended{false};  // done, for readers that take no lock
  bool timed_out = false;
  std::optional<TimePoint> deadline;
  std::map<uint64_t, std::function<void()>> callbacks;
  uint64_t next_id = 1;
  bool running_callbacks = false;
  std::thread::id ending_thread;
  int efd = -1;
  bool fd_signalled = false;
  // Link to the parent so the parent forgets us when we end first or go away.
  std::shared_ptr<ContextState> parent;
  uint64_t parent_cb = 0;
  uint64_t timer_key = 0;
};

namespace {

// One thread ends contexts whose deadline passed, so callbacks and DoneFd
// fire without anyone polling. The service is never destroyed (threads may
// use it at exit); its thread is stopped and joined as the process ends,
// after which deadlines are kept but no longer fire.
class TimerService {
 public:
  static TimerService& Get() {
    static TimerService* t = new TimerService();
    return *t;
  }

  uint64_t Add(ContextState::TimePoint when, std::weak_ptr<ContextState> s) {
    uint64_t key;
    bool started = false;
    {
      std::lock_guard lk(mu_);
      key = ++next_;
      timers_.emplace(std::make_pair(when, key), std::move(s));
      // Where no thread can be started now, the next deadline tries again.
      if (!thread_.joinable() && !stopping_) started = Start();
      // The thread wakes by itself at wake_at_: only a deadline before that
      // must wake it (most deadlines lie far out and end unused).
      if (when < wake_at_) cv_.notify_one();
    }
    if (started) {
      // Made once the thread runs: as the process ends it goes before the
      // statics made earlier, which deadlines may still use until then.
      static Stopper stopper;
    }
    return key;
  }

  void Remove(ContextState::TimePoint when, uint64_t key) {
    std::lock_guard lk(mu_);
    timers_.erase(std::make_pair(when, key));
  }

 private:
  struct Stopper {
    ~Stopper() { Get().Stop(); }
  };

  // REQUIRES: mu_ held.
  bool Start() {
    try {
      thread_ = std::thread([this] { Loop(); });
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  // Ends the thread and joins it, unless the process ends on that thread
  // (from a deadline's callback), which cannot join itself.
  void Stop() {
    std::thread t;
    {
      std::lock_guard lk(mu_);
      stopping_ = true;
      t = std::move(thread_);
    }
    cv_.notify_all();
    if (!t.joinable()) return;
    if (t.get_id() == std::this_thread::get_id()) {
      std::lock_guard lk(mu_);
      thread_ = std::move(t);
      return;
    }
    t.join();
  }

  void Loop() {
    std::unique_lock lk(mu_);
    for (;;) {
      if (stopping_) return;
      if (timers_.empty()) {
        wake_at_ = ContextState::TimePoint::max();
        cv_.wait(lk);
        continue;
      }
      auto when = timers_.begin()->first.first;
      if (std::chrono::steady_clock::now() < when) {
        // Deadlines that ended meanwhile stay until then: a wake for each
        // would cost more than the sleep saves.
        wake_at_ = when;
        cv_.wait_until(lk, when);
        continue;
      }
      std::vector<std::shared_ptr<ContextState>> due;
      auto now = std::chrono::steady_clock::now();
      while (!timers_.empty() && timers_.begin()->first.first <= now) {
        if (auto s = timers_.begin()->second.lock()) due.push_back(std::move(s));
        timers_.erase(timers_.begin());
      }
      lk.unlock();
      for (auto& s : due) s->End(true);
      due.clear();  // may destroy states: outside our lock
      lk.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::pair<ContextState::TimePoint, uint64_t>, std::weak_ptr<ContextState>> timers_;
  uint64_t next_ = 0;
  // When the thread wakes by itself (max: only when woken). REQUIRES: mu_.
  ContextState::TimePoint wake_at_ = ContextState::TimePoint::max();
  bool stopping_ = false;  // the process ends
  std::thread thread_;
};

const std::shared_ptr<ContextState>& BackgroundState() {
  static const auto* s = new std::shared_ptr<ContextState>(std::make_shared<ContextState>(false));
  return *s;
}

}  // namespace

ContextState::~ContextState() {
  if (timer_key && deadline) TimerService::Get().Remove(*deadline, timer_key);
  if (parent && parent_cb) {
    // Inline removal: we cannot be running as the parent's callback here,
    // since that callback holds a strong reference to us while it runs.
    std::lock_guard lk(parent->mu);
    parent->callbacks.erase(parent_cb);
  }
  if (efd >= 0) close(efd);
}

void ContextState::End(bool by_timeout) {
  std::map<uint64_t, std::function<void()>> run;
  uint64_t my_timer = 0, my_parent_cb = 0;
  {
    std::lock_guard lk(mu);
    if (done || !can_end) return;
    done = true;
    ended.store(true, std::memory_order_release);
    my_timer = timer_key;
    my_parent_cb = parent_cb;
    timed_out = by_timeout;
    run.swap(callbacks);
    running_callbacks = true;
    ending_thread = std::this_thread::get_id();
    cv.notify_all();
  }
  for (auto& [id, fn] : run) fn();
  {
    // The descriptor turns readable after the callbacks have run.
    std::lock_guard lk(mu);
    running_callbacks = false;
    fd_signalled = true;
    if (efd >= 0) {
      uint64_t one = 1;
      [[maybe_unused]] auto n = write(efd, &one, sizeof one);
    }
    cv.notify_all();
  }
  if (my_timer) TimerService::Get().Remove(*deadline, my_timer);
  if (parent && my_parent_cb) {
    std::lock_guard lk(parent->mu);
    parent->callbacks.erase(my_parent_cb);
  }
}

bool ContextState::CheckDeadline() {
  {
    std::lock_guard lk(mu);
    if (done) return true;
    if (!deadline || std::chrono::steady_clock::now() < *deadline) return false;
  }
  End(true);
  return true;
}

}  // namespace detail

using detail::ContextState;

Context::Context() : s_(detail::BackgroundState()) {}

Context Background() { return Context(); }

void Context::Cancel() const { s_->End(false); }

bool Context::Done() const {
  if (!s_->can_end) return false;
  if (s_->ended.load(std::memory_order_acquire)) return true;
  // The deadline is fixed before the context is handed out.
  return s_->deadline && s_->CheckDeadline();
}

Status Context::Err() const {
  if (!Done()) return Ok();
  std::lock_guard lk(s_->mu);
  if (s_->timed_out) return Fail("context deadline exceeded", kTimeout);
  return Fail("context canceled", kCanceled);
}

bool Context::WaitFor(Duration d) const {
  if (!s_->can_end) {
    std::this_thread::sleep_for(d);
    return false;
  }
  auto until = DeadlineAfter(d);
  {
    std::unique_lock lk(s_->mu);
    auto limit = until;
    if (s_->deadline && *s_->deadline < limit) limit = *s_->deadline;
    s_->cv.wait_until(lk, limit, [&] { return s_->done; });
    if (s_->done) return true;
  }
  return s_->CheckDeadline();
}

void Context::Wait() const {
  while (!WaitFor(std::chrono::hours(24))) {
  }
}

std::optional<Context::TimePoint> Context::Deadline() const {
  std::lock_guard lk(s_->mu);
  return s_->deadline;
}

uint64_t Context::OnDone(std::function<void()> fn) const {
  if (!s_->can_end) return 0;
  s_->CheckDeadline();
  {
    std::lock_guard lk(s_->mu);
    if (!s_->done) {
      uint64_t id = s_->next_id++;
      s_->callbacks.emplace(id, std::move(fn));
      return id;
    }
  }
  fn();
  return 0;
}

bool Context::RemoveOnDone(uint64_t id) const {
  if (id == 0) return false;
  std::function<void()> removed;  // destroyed after the lock is released
  std::unique_lock lk(s_->mu);
  if (auto it = s_->callbacks.find(id); it != s_->callbacks.end()) {
    removed = std::move(it->second);
    s_->callbacks.erase(it);
    lk.unlock();
    return true;
  }
  // The callback may be running on the ending thread: wait for it, so the
  // caller may free what it uses once we return.
  if (s_->running_callbacks && s_->ending_thread != std::this_thread::get_id()) {
    s_->cv.wait(lk, [&] { return !s_->running_callbacks; });
  }
  return false;
}

int Context::DoneFd() const {
  if (!s_->can_end) return -1;
  std::lock_guard lk(s_->mu);
  if (s_->efd < 0) {
    s_->efd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s_->efd >= 0 && s_->fd_signalled) {
      uint64_t one = 1;
      [[maybe_unused]] auto n = write(s_->efd, &one, sizeof one);
    }
  }
  return s_->efd;
}

Context WithCancel(const Context& parent) {
  return WithDeadline(parent, Context::TimePoint::max());
}

Context::TimePoint DeadlineAfter(Context::Duration d) {
  auto now = std::chrono::steady_clock::now();
  if (d <= Context::Duration::zero()) return now;
  if (d > Context::TimePoint::max() - now) return Context::TimePoint::max();
  return now + d;
}

Context WithTimeout(const Context& parent, Context::Duration d) {
  return WithDeadline(parent, DeadlineAfter(d));
}

Context WithDeadline(const Context& parent, Context::TimePoint deadline) {
  auto s = std::make_shared<ContextState>(true);
  const auto& p = parent.s_;
  std::optional<Context::TimePoint> dl;
  if (deadline != Context::TimePoint::max()) dl = deadline;
  {
    std::lock_guard lk(p->mu);
    if (p->deadline && (!dl || *p->deadline < *dl)) dl = p->deadline;
  }
  s->deadline = dl;
  if (p->can_end) {
    s->parent = p;
    std::weak_ptr<ContextState> weak = s;
    ContextState* raw_parent = p.get();
    uint64_t id = parent.OnDone([weak, raw_parent] {
      bool t;
      {
        std::lock_guard lk(raw_parent->mu);
        t = raw_parent->timed_out;
      }
      if (auto c = weak.lock()) c->End(t);
    });
    std::lock_guard lk(s->mu);
    if (!s->done) s->parent_cb = id;
  }
  if (s->deadline) {
    std::lock_guard lk(s->mu);
    if (!s->done) s->timer_key = detail::TimerService::Get().Add(*s->deadline, s);
  }
  return Context(std::move(s));
}

}  // namespace base
