#include "core/agents/ai_tools/gate.h"

#include <condition_variable>
#include <mutex>
#include <set>

namespace fernwick::aitools {

namespace {
constexpr int kShared = 2;
}

struct Gate::State {
  std::mutex mu;
  std::condition_variable cv;
  std::set<std::string> busy;  // folders with a job admitted; guarded by mu
  int shared = 0;              // shared slots taken; guarded by mu
};

Gate::Gate() : state_(std::make_shared<State>()) {}

base::Status Gate::Do(const base::Context& ctx, const std::string& folder,
                      const std::function<base::Status(const base::Context&, const Keep&)>& job) {
  const std::shared_ptr<State> s = state_;
  const uint64_t wake = ctx.OnDone([s] {
    std::lock_guard lk(s->mu);
    s->cv.notify_all();
  });
  bool admitted = false;
  {
    std::unique_lock lk(s->mu);
    s->cv.wait(lk, [&] { return ctx.Done() || !s->busy.count(folder); });
    if (!ctx.Done()) {
      s->busy.insert(folder);
      s->cv.wait(lk, [&] { return ctx.Done() || s->shared < kShared; });
      if (ctx.Done()) {
        s->busy.erase(folder);
        s->cv.notify_all();
      } else {
        ++s->shared;
        admitted = true;
      }
    }
  }
  ctx.RemoveOnDone(wake);
  if (!admitted) return ctx.Err();
  // The slots go back when the last holder lets the Keep go.
  Keep keep(static_cast<const void*>(nullptr), [s, folder](const void*) {
    std::lock_guard lk(s->mu);
    s->busy.erase(folder);
    --s->shared;
    s->cv.notify_all();
  });
  return job(ctx, keep);
}

}  // namespace fernwick::aitools
