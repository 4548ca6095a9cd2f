// Shared jobs of the service: one job per key at a time under the service's
// life (360 s at most), every caller of the key sharing its outcome; a job
// whose last waiter left is cancelled.
#include <chrono>

#include "core/agents/ai_tools/service.h"

namespace fernwick::aitools {

struct Service::Flight {
  std::mutex mu;
  std::condition_variable cv;
  bool finished = false;
  int waiters = 0;
  base::Context ctx;
  base::Result<std::vector<std::string>> result = std::vector<std::string>{};
};

base::Result<std::vector<std::string>> Service::Once(const base::Context& ctx, const std::string& key, FlightJob job) {
  std::shared_ptr<Flight> f;
  {
    std::lock_guard lk(mu_);
    auto& slot = flights_[key];
    if (!slot) {
      auto made = std::make_shared<Flight>();
      made->ctx = base::WithTimeout(life_, std::chrono::seconds(360));
      bool started = jobs_.Go([this, made, key, job = std::move(job)] {
        auto r = job(made->ctx);
        {
          std::lock_guard g(made->mu);
          made->result = std::move(r);
          made->finished = true;
        }
        {
          std::lock_guard g(mu_);
          if (auto it = flights_.find(key); it != flights_.end() && it->second == made) flights_.erase(it);
        }
        made->cv.notify_all();
        made->ctx.Cancel();
      });
      if (!started) {
        flights_.erase(key);
        return base::Fail("aitools: too many checks are under way");
      }
      slot = made;
    }
    f = slot;
    std::lock_guard g(f->mu);
    ++f->waiters;
  }
  uint64_t id = ctx.OnDone([f] {
    std::lock_guard g(f->mu);
    f->cv.notify_all();
  });
  std::unique_lock lk(f->mu);
  f->cv.wait(lk, [&] { return f->finished || ctx.Done(); });
  bool finished = f->finished;
  lk.unlock();
  ctx.RemoveOnDone(id);
  if (finished) {
    std::lock_guard g(f->mu);
    --f->waiters;
    return f->result;
  }
  bool last;
  {
    std::lock_guard g(mu_);
    std::lock_guard g2(f->mu);
    last = --f->waiters == 0 && !f->finished;
    if (last)
      if (auto it = flights_.find(key); it != flights_.end() && it->second == f) flights_.erase(it);
  }
  if (last) f->ctx.Cancel();
  return std::unexpected(ctx.Err().error());
}

}  // namespace fernwick::aitools
