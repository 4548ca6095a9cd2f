// The recalculation waits of a site (see recalc_waits.h).
#include "core/pages/data/recalc_waits.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <thread>
#include <vector>

#include "lib/base/encoding.h"
#include "lib/base/random_bytes.h"
#include "lib/base/strings.h"
#include "lib/http/request.h"

namespace fernwick::server {

using namespace std::chrono_literals;
using TimePoint = WaitClock::TimePoint;

namespace {

class SteadyWaitClock : public WaitClock {
 public:
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }
  void WaitUntil(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, TimePoint t) const override {
    cv.wait_until(lk, t);
  }
};

}  // namespace

const WaitClock& RealWaitClock() {
  static const SteadyWaitClock clock;
  return clock;
}

std::expected<std::optional<RecalcRequest>, RecalcRequestError> RecalcRequestFor(const http::Request& r,
                                                                                  bool query_rules) {
  const http::Values& q = r.query();
  if (!q.Has("recalculate")) return std::nullopt;
  const auto& values = q.All("recalculate");
  if (values.empty() || values.front() != "wait")
    return std::unexpected(RecalcRequestError{"Invalid recalculate", "recalculate takes one value: wait."});
  if (query_rules)
    return std::unexpected(RecalcRequestError{
        "Invalid recalculate",
        "recalculate=wait works only on a write through the document's own rules, not ?data= rules."});
  RecalcRequest req;
  if (q.Has("timeout")) {
    const auto& t = q.All("timeout");
    const std::string text = t.empty() ? "" : t.front();
    int64_t ms = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || ms < kRecalcMinMs ||
        ms > kRecalcMaxMs)
      return std::unexpected(
          RecalcRequestError{"Invalid timeout", "timeout is a whole number of milliseconds from 500 to 15000."});
    req.total_ms = ms;
  }
  return req;
}

std::chrono::milliseconds RecalcGrace(std::chrono::steady_clock::duration left, bool has_runner) {
  if (!has_runner) return 750ms;
  auto third = std::chrono::duration_cast<std::chrono::milliseconds>(left / 3);
  return std::clamp<std::chrono::milliseconds>(third, 50ms, 750ms);
}

void RecalcWait::ExpectTabs(int n) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    expect_ = std::max(0, n);
    counted_ = true;
  }
  wake_.notify_all();
}

std::shared_ptr<RecalcWait> RecalcWaitTable::Park(const std::string& path, std::string etag) {
  const std::string bytes = base::RandomBytes(16);
  if (bytes.size() != 16) return nullptr;
  auto wait = std::make_shared<RecalcWait>(base::Base64RawURLEncode(bytes), path, std::move(etag));
  std::lock_guard<std::mutex> lock(mu_);
  if (by_id_.size() >= kMaxWaits) return nullptr;
  if (closed_) wait->closed_ = true;
  by_id_[wait->id()] = wait;
  return wait;
}

void RecalcWaitTable::Drop(const std::shared_ptr<RecalcWait>& wait) {
  std::lock_guard<std::mutex> lock(mu_);
  by_id_.erase(wait->id());
}

std::vector<std::shared_ptr<RecalcWait>> RecalcWaitTable::Collect(const std::string& path, std::string_view etag) {
  const std::string tag = base::TrimSpace(etag);
  std::vector<std::shared_ptr<RecalcWait>> hit;
  std::lock_guard<std::mutex> lock(mu_);
  for (const auto& [id, w] : by_id_)
    if (w->path() == path && w->etag() == tag) hit.push_back(w);
  return hit;
}

bool RecalcWaitTable::Matching(const std::string& path, std::string_view etag) {
  return !Collect(path, etag).empty();
}

void RecalcWaitTable::SaveFinished(const std::string& path, std::string_view etag, bool success, bool hidden) {
  for (const auto& w : Collect(path, etag)) {
    {
      std::lock_guard<std::mutex> lock(w->mu_);
      if (success) {
        w->saved_ = true;
        if (hidden) w->saved_by_hidden_ = true;
      } else {
        w->refused_ = true;
        ++w->answered_;
      }
    }
    w->wake_.notify_all();
  }
}

bool RecalcWaitTable::Note(const std::string& path, std::string_view id, std::string_view etag,
                           std::string_view status) {
  if (status != "busy" && status != "error") return false;
  std::shared_ptr<RecalcWait> w;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = by_id_.find(id);
    if (it == by_id_.end()) return false;
    w = it->second;
  }
  if (w->path() != path || w->etag() != etag) return false;
  {
    std::lock_guard<std::mutex> lock(w->mu_);
    ++w->answered_;
    if (status == "error") w->failed_ = true;
  }
  w->wake_.notify_all();
  return true;
}

void RecalcWaitTable::Shutdown() {
  std::vector<std::shared_ptr<RecalcWait>> all;
  {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
    for (const auto& [id, w] : by_id_) all.push_back(w);
  }
  for (const auto& w : all) {
    {
      std::lock_guard<std::mutex> lock(w->mu_);
      w->closed_ = true;
    }
    w->wake_.notify_all();
  }
}

RecalcOutcome RecalcWaitTable::Await(const base::Context& ctx, const std::shared_ptr<RecalcWait>& wait,
                                     int64_t total_ms, RecalcRunner* runner, const std::string& url) {
  const TimePoint deadline = clock_.Now() + std::chrono::milliseconds(total_ms);
  const uint64_t hook = ctx.OnDone([wait] {
    std::lock_guard<std::mutex> lock(wait->mu_);
    wait->wake_.notify_all();
  });
  TimePoint grace_at = clock_.Now() + kTabGrace;
  bool grace_fired = false, grace_rearmed = false;
  std::optional<RecalcOutcome> out;
  bool refused = false, failed = false;
  {
    std::unique_lock<std::mutex> lock(wait->mu_);
    for (;;) {
      const bool all_in = wait->counted_ && wait->answered_ >= wait->expect_;
      if (all_in && wait->expect_ > 0 && !wait->refused_ && !wait->failed_ && !grace_fired && !grace_rearmed) {
        grace_at = clock_.Now() + RecalcGrace(deadline - clock_.Now(), runner != nullptr);
        grace_rearmed = true;
      }
      if (wait->saved_) {
        out = RecalcOutcome{true, ""};
        break;
      }
      if (wait->closed_) {
        out = RecalcOutcome{false, std::string(kRecalcNoBrowser)};
        break;
      }
      if ((all_in && !grace_rearmed) || grace_fired) break;
      if (ctx.Done() || clock_.Now() >= deadline) {
        out = RecalcOutcome{false, std::string(kRecalcTimeout)};
        break;
      }
      if (clock_.Now() >= grace_at) {
        grace_fired = true;
        continue;
      }
      clock_.WaitUntil(lock, wait->wake_, std::min(grace_at, deadline));
    }
    refused = wait->refused_;
    failed = wait->failed_;
  }
  ctx.RemoveOnDone(hook);
  if (!out) {
    if (refused) out = RecalcOutcome{false, std::string(kRecalcSaveRefused)};
    else if (failed) out = RecalcOutcome{false, std::string(kRecalcPageError)};
    else if (runner) out = RunHidden(ctx, wait, *runner, url, deadline);
    else out = RecalcOutcome{false, std::string(kRecalcNoBrowser)};
  }
  Drop(wait);
  return *out;
}

RecalcOutcome RecalcWaitTable::RunHidden(const base::Context& ctx, const std::shared_ptr<RecalcWait>& wait,
                                         RecalcRunner& runner, const std::string& url, TimePoint deadline) {
  if (clock_.Now() >= deadline) return {false, std::string(kRecalcTimeout)};
  base::Context run =
      base::WithDeadline(ctx, std::chrono::steady_clock::now() + (deadline - clock_.Now()));
  // The run ends early when the wait closes or a tab's save wins meanwhile.
  bool stop = false;
  std::thread watcher([&] {
    std::unique_lock<std::mutex> lock(wait->mu_);
    while (!stop) {
      if (wait->closed_ || (wait->saved_ && !wait->saved_by_hidden_)) {
        run.Cancel();
        return;
      }
      wait->wake_.wait(lock);
    }
  });
  base::Status st = runner.Recalculate(run, url, wait->etag());
  {
    std::lock_guard<std::mutex> lock(wait->mu_);
    stop = true;
  }
  wait->wake_.notify_all();
  watcher.join();
  const bool run_ended = run.Done();
  run.Cancel();

  std::lock_guard<std::mutex> lock(wait->mu_);
  const std::string code = st ? "" : st.error().code();
  if (wait->saved_) return {true, ""};
  if (wait->closed_ || code == kRecalcNoBrowser) return {false, std::string(kRecalcNoBrowser)};
  if (code == kRecalcSaveRefused || wait->refused_) return {false, std::string(kRecalcSaveRefused)};
  if (code == kRecalcTimeout || run_ended || clock_.Now() >= deadline) return {false, std::string(kRecalcTimeout)};
  return {false, std::string(kRecalcPageError)};
}

}  // namespace fernwick::server
