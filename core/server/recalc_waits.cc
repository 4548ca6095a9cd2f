// The recalculation waits of a site (see recalc_waits.h).
#include "core/server/recalc_waits.h"

#include <algorithm>
#include <charconv>

#include "lib/http/request.h"

namespace fernwick::server {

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

void RecalcWait::ExpectTabs(int n) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    expect_ = std::max(0, n);
    counted_ = true;
  }
  wake_.notify_all();
}

std::shared_ptr<RecalcWait> RecalcWaitTable::Park(const std::string& path, std::string etag) {
  auto wait = std::make_shared<RecalcWait>(path, std::move(etag));
  std::lock_guard<std::mutex> lock(mu_);
  if (waits_.size() >= kMaxWaits) return nullptr;
  if (closed_) wait->closed_ = true;
  waits_.push_back(wait);
  return wait;
}

void RecalcWaitTable::Drop(const std::shared_ptr<RecalcWait>& wait) {
  std::lock_guard<std::mutex> lock(mu_);
  std::erase(waits_, wait);
}

RecalcOutcome RecalcWaitTable::Await(const base::Context& ctx, const std::shared_ptr<RecalcWait>& wait,
                                     int64_t total_ms) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::milliseconds(total_ms);
  const uint64_t hook = ctx.OnDone([wait] {
    std::lock_guard<std::mutex> lock(wait->mu_);
    wait->wake_.notify_all();
  });
  RecalcOutcome out;
  {
    std::unique_lock<std::mutex> lock(wait->mu_);
    std::optional<clock::time_point> grace;
    for (;;) {
      if (wait->saved_) {
        out.recalculated = true;
        break;
      }
      if (wait->closed_) {
        out.code = "no-browser";
        break;
      }
      if (ctx.Done() || clock::now() >= deadline) {
        out.code = "timeout";
        break;
      }
      if (wait->counted_) {
        if (wait->answered_ >= wait->expect_) break;
        if (!grace) grace = clock::now() + kTabGrace;
        if (clock::now() >= *grace) break;
      }
      auto until = grace ? std::min(*grace, deadline) : deadline;
      wait->wake_.wait_until(lock, until);
    }
    if (!out.recalculated && out.code.empty()) out.code = wait->refused_ ? "save-refused" : "no-browser";
  }
  ctx.RemoveOnDone(hook);
  Drop(wait);
  return out;
}

void RecalcWaitTable::Shutdown() {
  std::vector<std::shared_ptr<RecalcWait>> all;
  {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
    all = waits_;
  }
  for (const auto& w : all) {
    {
      std::lock_guard<std::mutex> lock(w->mu_);
      w->closed_ = true;
    }
    w->wake_.notify_all();
  }
}

bool RecalcWaitTable::Matching(const std::string& path, std::string_view etag) {
  std::lock_guard<std::mutex> lock(mu_);
  return std::any_of(waits_.begin(), waits_.end(),
                     [&](const auto& w) { return w->path() == path && w->etag() == etag; });
}

void RecalcWaitTable::SaveFinished(const std::string& path, std::string_view etag, bool success, bool /*hidden*/) {
  std::vector<std::shared_ptr<RecalcWait>> hit;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& w : waits_)
      if (w->path() == path && w->etag() == etag) hit.push_back(w);
  }
  for (const auto& w : hit) {
    {
      std::lock_guard<std::mutex> lock(w->mu_);
      ++w->answered_;
      if (success) w->saved_ = true;
      else w->refused_ = true;
    }
    w->wake_.notify_all();
  }
}

}  // namespace fernwick::server
