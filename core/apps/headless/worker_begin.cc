// A call started without waiting: its invoke goes into the runtime's input
// only when it fits there at once, whole, and its answer is handed on by
// whoever reads it (the reading task most often), so no thread waits for it.
#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <sched.h>

#include "core/apps/headless/texts.h"
#include "core/apps/headless/worker.h"

namespace fernwick::svcrun {

namespace {

// How long the thread that took a call looks for its answer without
// sleeping. A small op answers within about this much (an echo in 20-40
// us), and the runtime's write then wakes nobody: a sleeping reader is woken
// by it, which costs the call more time than the looks cost processor (on a
// virtual machine most of all, where waking an idle processor is slow).
// Each look yields the processor, so a runtime that shares it answers
// meanwhile; an answer that takes longer is waited for asleep.
constexpr auto kLookAwake = std::chrono::microseconds(60);

// poll of p for at most wait_ms, looking without sleeping until awake_until.
int PollAwake(struct pollfd (&p)[2], std::chrono::steady_clock::time_point awake_until, int wait_ms) {
  for (;;) {
    const int n = ::poll(p, 2, 0);
    if (n != 0 || std::chrono::steady_clock::now() >= awake_until) return n != 0 ? n : ::poll(p, 2, wait_ms);
    sched_yield();
  }
}

}  // namespace

struct Worker::Begun {
  std::string id;
  base::Context ctx;
  CallDone done;
  std::weak_ptr<CallEntry> entry;  // held by calls_, or by a stop ending them
  std::atomic<bool> ended{false};  // claimed by the first to meet the call's end
  std::mutex mu;                   // guards the three below
  bool over = false;               // EndBegun took hook and timer
  uint64_t hook = 0, timer = 0;
};

bool Worker::Begin(const base::Context& ctx, Duration limit, const CallRequest& req, CallDone done, int others_fd) {
  if (ctx.Done()) return false;
  const std::string id = NextCallId();
  const std::string line = InvokeLine(id, req.op, req.args, req.caller);
  // Up to PIPE_BUF bytes a pipe takes whole or not at all.
  if (line.size() > PIPE_BUF) return false;
  auto entry = std::make_shared<CallEntry>();
  entry->progress = req.on_progress;
  entry->hold = true;
  auto b = std::make_shared<Begun>();
  b->id = id;
  b->ctx = ctx;
  b->done = std::move(done);
  b->entry = entry;
  // Answers are put by the worker's own methods: it is alive then.
  entry->result.TakeWith([this, b](base::Result<std::string> r) { EndBegun(b, std::move(r), false); });
  {
    std::lock_guard lk(mu_);
    if (!stopping_.empty() || status_ != kRunning || turn_ == nullptr) return false;
    if (calls_.size() >= static_cast<size_t>(host_->config().max_concurrent_per_service)) return false;
    calls_[id] = entry;
  }
  bool sent = false;
  {
    std::unique_lock wl(write_mu_, std::try_to_lock);
    if (wl.owns_lock() && in_fd_ >= 0 && !closing_) {
      const ssize_t n = base::WritePipeOnce(in_fd_, line);
      sent = n == static_cast<ssize_t>(line.size());
    }
  }
  if (!sent) {
    // Withdrawn, unless a stop met the call meanwhile and answered it.
    if (b->ended.exchange(true)) return true;
    EndCall(id);
    return false;
  }
  if (req.on_sent) req.on_sent();
  // Without a wait here the answer is the reading task's to read: it does
  // not linger.
  if (others_fd < 0) turn_->Hurry();
  std::weak_ptr<Worker> weak = weak_from_this();
  if (limit > Duration::zero()) {
    const uint64_t t = host_->timers().After(limit, [weak, b] {
      if (auto self = weak.lock()) self->EndBegun(b, std::unexpected(ServiceError(kTimeout, kCallTimeoutText)), true);
    });
    bool over;
    {
      std::lock_guard lk(b->mu);
      over = b->over;
      if (!over) b->timer = t;
    }
    if (over) host_->timers().Cancel(t);
  }
  const uint64_t h = ctx.OnDone([weak, b] {
    if (auto self = weak.lock()) self->EndBegun(b, std::unexpected(ContextError(b->ctx)), true);
  });
  bool over;
  {
    std::lock_guard lk(b->mu);
    over = b->over;
    if (!over) b->hook = h;
  }
  if (over) ctx.RemoveOnDone(h);
  if (others_fd >= 0) ReadBegun(*b, others_fd);
  return true;
}

void Worker::ReadBegun(const Begun& b, int others_fd) {
  if (!turn_->TryTake(/*self_timed=*/true)) return;  // someone reads: the answer is handed on
  LineReader& reader = turn_->reader();
  const auto now = std::chrono::steady_clock::now();
  const auto until = now + ReadTurn::kCallerHold / 2, awake_until = now + kLookAwake;
  for (;;) {
    // The stream's end is the reading task's to handle: it reaps the process.
    if (HandleLines(reader) || b.ended.load()) break;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    struct pollfd p[2] = {{turn_->fd(), POLLIN, 0}, {others_fd, POLLIN, 0}};
    const int n = PollAwake(p, awake_until, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || p[1].revents != 0) break;
    // Readable (or ended): what is there is read without waiting, the turn held.
    if (p[0].revents != 0) reader.Fill();
  }
  bool others;
  {
    std::lock_guard lk(mu_);
    others = !calls_.empty();
  }
  // Without its answer, or with other calls waiting, the task reads on at once.
  turn_->Give(!b.ended.load() || others);
}

void Worker::EndBegun(const std::shared_ptr<Begun>& b, base::Result<std::string> r, bool cancel) {
  if (b->ended.exchange(true)) return;
  std::vector<std::string> progress;
  if (auto entry = b->entry.lock()) {
    std::lock_guard lk(mu_);
    entry->done = true;  // an answer after a cancel goes nowhere
    if (cancel) {
      entry->held.clear();
    } else {
      progress.swap(entry->held);
    }
  }
  if (cancel) {
    Message m;
    m.type = "cancel";
    m.id = b->id;
    SendLater(EncodeLine(m));  // never waits: this may run on the caller's reading thread
  }
  EndCall(b->id);  // the room is free before the answer goes out
  CallDone done = std::move(b->done);
  done(std::move(r), std::move(progress));
  // The hook and the timer, if they still come, find the call claimed.
  uint64_t hook, timer;
  {
    std::lock_guard lk(b->mu);
    b->over = true;
    hook = std::exchange(b->hook, 0);
    timer = std::exchange(b->timer, 0);
  }
  if (timer != 0) host_->timers().Cancel(timer);
  if (hook != 0) b->ctx.RemoveOnDone(hook);
}

}  // namespace fernwick::svcrun
