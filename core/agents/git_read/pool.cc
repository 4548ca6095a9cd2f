#include "core/agents/git_read/pool.h"

namespace fernwick::gitread {

Pool::Pool(size_t places) : places_(places == 0 ? 1 : places), threads_(2 * places_) {}  // slack for threads between their two counts

Pool::~Pool() { Close(); }

bool Pool::Run(const base::Context& ctx, std::function<void()> fn) {
  const uint64_t wake = ctx.OnDone([this] {
    std::lock_guard lk(mu_);
    cv_.notify_all();
  });
  {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return closed_ || running_ < places_ || ctx.Done(); });
    if (closed_ || ctx.Done()) {
      lk.unlock();
      ctx.RemoveOnDone(wake);
      return false;
    }
    ++running_;
  }
  ctx.RemoveOnDone(wake);
  const bool started = threads_.Go([this, fn = std::move(fn)]() mutable {
    fn();
    fn = nullptr;  // what the read holds is let go before its place
    std::lock_guard lk(mu_);
    --running_;
    cv_.notify_all();
  });
  if (!started) {
    std::lock_guard lk(mu_);
    --running_;
    cv_.notify_all();
  }
  return started;
}

void Pool::Close() {
  {
    std::lock_guard lk(mu_);
    closed_ = true;
    cv_.notify_all();
  }
  threads_.Close();
}

size_t Pool::Running() const {
  std::lock_guard lk(mu_);
  return running_;
}

}  // namespace fernwick::gitread
