#include "core/agents/git_read/pool.h"

#include <signal.h>

#include <chrono>
#include <system_error>

namespace fernwick::gitread {

namespace {

// A signal nothing else in the process uses.
int BreakOffSignal() { return SIGRTMIN + 7; }

void NoOp(int) {}

void InstallHandlerOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa{};
    sa.sa_handler = NoOp;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: the broken-off call fails with EINTR
    ::sigaction(BreakOffSignal(), &sa, nullptr);
  });
}

constexpr auto kResignal = std::chrono::milliseconds(10);

}  // namespace

// A read's thread gives its place back a moment before the thread set
// counts it as ended, so the set takes more threads than the pool has
// places: those few may still be on their way out while the next reads
// start (with only as many again, a quick run of reads on a busy machine
// found the set full and was refused).
constexpr size_t kThreadsOnTheirWayOut = 16;

Pool::Pool(size_t places)
    : places_(places == 0 ? 1 : places), threads_(2 * places_ + kThreadsOnTheirWayOut) {
  InstallHandlerOnce();
}

Pool::~Pool() { Close(); }

bool Pool::Run(const base::Context& ctx, std::function<void()> fn) {
  const uint64_t wake = ctx.OnDone([this] {
    std::lock_guard lk(mu_);
    cv_.notify_all();
  });
  uint64_t id = 0;
  {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return closed_ || running_ < places_ || ctx.Done(); });
    if (closed_ || ctx.Done()) {
      lk.unlock();
      ctx.RemoveOnDone(wake);
      return false;
    }
    ++running_;
    id = next_++;
    readers_.emplace(id, Reader{});
  }
  ctx.RemoveOnDone(wake);
  // Runs at once when ctx has ended meanwhile.
  const uint64_t stop = ctx.OnDone([this, id] {
    std::lock_guard lk(mu_);
    if (auto it = readers_.find(id); it != readers_.end()) StopLocked(it->second);
  });
  auto finish = [this, id, ctx, stop] {
    ctx.RemoveOnDone(stop);
    std::lock_guard lk(mu_);
    if (auto it = readers_.find(id); it != readers_.end()) {
      if (it->second.stopped) --stopped_;
      readers_.erase(it);
    }
    --running_;
    cv_.notify_all();
  };
  const bool started = threads_.Go([this, id, finish, fn = std::move(fn)]() mutable {
    {
      std::lock_guard lk(mu_);
      Reader& r = readers_.at(id);
      r.thread = ::pthread_self();
      r.started = true;
    }
    fn();
    fn = nullptr;  // what the read holds is let go before its place
    finish();  // no signal reaches this thread after it
  });
  if (!started) finish();
  return started;
}

void Pool::StopLocked(Reader& r) {
  if (r.stopped) return;
  r.stopped = true;
  ++stopped_;
  if (!interrupter_.joinable()) {
    try {
      interrupter_ = std::thread([this] { Interrupt(); });
    } catch (const std::system_error&) {
      // No thread to be had: the read ends when its call returns by itself.
    }
  }
  cv_.notify_all();
}

void Pool::Interrupt() {
  std::unique_lock lk(mu_);
  for (;;) {
    cv_.wait(lk, [&] { return stopped_ > 0 || done_; });
    if (stopped_ == 0) return;  // done_
    for (const auto& [id, r] : readers_)
      if (r.stopped && r.started) ::pthread_kill(r.thread, BreakOffSignal());
    cv_.wait_for(lk, kResignal, [&] { return stopped_ == 0; });
  }
}

void Pool::Close() {
  {
    std::lock_guard lk(mu_);
    closed_ = true;
    for (auto& [id, r] : readers_) StopLocked(r);
    cv_.notify_all();
  }
  threads_.Close();
  {
    std::lock_guard lk(mu_);
    done_ = true;
    cv_.notify_all();
  }
  if (interrupter_.joinable()) interrupter_.join();
}

size_t Pool::Running() const {
  std::lock_guard lk(mu_);
  return running_;
}

}  // namespace fernwick::gitread
