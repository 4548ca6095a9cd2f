#include "core/program/script_fixes/checks.h"

#include <algorithm>

namespace fernwick::scriptfix {

Checks::Checks(Starter start, Clock now)
    : start_(std::move(start)), now_(now ? std::move(now) : Clock([] { return std::chrono::steady_clock::now(); })) {}

Checks::~Checks() { Close(); }

bool Checks::Schedule(const std::string& key, Task check) {
  base::Context ctx;
  {
    std::lock_guard lk(mu_);
    if (closing_) return false;
    const auto now = now_();
    if (auto it = checked_.find(key); it != checked_.end() && now - it->second < kEvery) return false;
    if (checked_.size() >= kMaxKeys && !checked_.contains(key)) {
      auto oldest = std::min_element(checked_.begin(), checked_.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
      checked_.erase(oldest);
    }
    checked_[key] = now;
    running_++;
    ctx = ctx_;
  }
  const bool started = start_ && start_("outside script check", [this, ctx, check = std::move(check)](
                                                                    const base::Context& stop) {
    const base::Context both = base::WithCancel(ctx);
    const uint64_t hook = stop.OnDone([both] { both.Cancel(); });
    check(both);
    stop.RemoveOnDone(hook);
    both.Cancel();
    Ended();
  });
  if (!started) Ended();
  return started;
}

bool Checks::Due(const std::string& key) const {
  std::lock_guard lk(mu_);
  if (closing_) return false;
  auto it = checked_.find(key);
  return it == checked_.end() || now_() - it->second >= kEvery;
}

void Checks::Ended() {
  std::lock_guard lk(mu_);
  if (--running_ == 0) idle_.notify_all();
}

void Checks::Wait() {
  std::unique_lock lk(mu_);
  idle_.wait(lk, [&] { return running_ == 0; });
}

void Checks::Close() {
  std::unique_lock lk(mu_);
  closing_ = true;
  ctx_.Cancel();
  idle_.wait(lk, [&] { return running_ == 0; });
}

bool Checks::Closing() const {
  std::lock_guard lk(mu_);
  return closing_;
}

}  // namespace fernwick::scriptfix
