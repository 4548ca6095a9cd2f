#include "core/program/sites/ai_reads.h"

#include "core/agents/ai_edit/error.h"
#include "lib/base/crypto.h"

namespace fernwick::flows {

std::optional<pageapps::AIRead> AIReadCache::Entry::Wait(const base::Context& ctx) {
  // The context's end wakes the wait through its callback.
  const uint64_t id = ctx.OnDone([this] {
    std::lock_guard lk(mu_);
    cv_.notify_all();
  });
  std::unique_lock lk(mu_);
  cv_.wait(lk, [&] { return done_ || ctx.Done(); });
  std::optional<pageapps::AIRead> out;
  if (done_) out = result_;
  lk.unlock();
  ctx.RemoveOnDone(id);
  return out;
}

std::pair<std::shared_ptr<AIReadCache::Entry>, bool> AIReadCache::Begin(const std::string& key) {
  std::lock_guard lk(mu_);
  if (auto it = entries_.find(key); it != entries_.end()) return {it->second, false};
  auto entry = std::make_shared<Entry>();
  entries_[key] = entry;
  order_.push_back(key);
  while (order_.size() > kAIReadsKept) {
    entries_.erase(order_.front());
    order_.pop_front();
  }
  return {entry, true};
}

void AIReadCache::Finish(const std::shared_ptr<Entry>& entry, const std::string& key, pageapps::AIRead outcome) {
  const bool forget = outcome.state == "failed" && outcome.reason == "failed";
  {
    std::lock_guard lk(entry->mu_);
    entry->result_ = std::move(outcome);
    entry->done_ = true;
  }
  entry->cv_.notify_all();
  if (!forget) return;
  std::lock_guard lk(mu_);
  if (auto it = entries_.find(key); it != entries_.end() && it->second == entry) {
    entries_.erase(it);
    std::erase(order_, key);
  }
}

size_t AIReadCache::Size() {
  std::lock_guard lk(mu_);
  return entries_.size();
}

pageapps::AIRead AIReadOf(const std::vector<aiedit::Finding>& findings, const std::string& engine,
                          const base::Status& error) {
  pageapps::AIRead out;
  if (!error) {
    out.state = "failed";
    if (error.error().Is(aiedit::kTooLarge)) {
      out.reason = "tooLarge";
    } else if (error.error().Is(aiedit::kEngineUnavailable)) {
      out.reason = "noTool";
    } else {
      out.reason = "failed";
    }
    return out;
  }
  out.state = "done";
  out.engine = engine;
  for (const aiedit::Finding& f : findings) out.findings.push_back({f.kind, f.host, f.line});
  return out;
}

std::string AIReadKey(std::string_view engine, std::string_view file) {
  return base::Sha256(std::string(engine) + "\n" + aiedit::SentText(file));
}

}  // namespace fernwick::flows
