#include "core/served/live/replay_store.h"

namespace fernwick::servedlive {

ReplayStore::ReplayStore(Clock now) : now_(std::move(now)) { last_seq_ = now_(); }

void ReplayStore::Expire() {
  if (frames_ == 0) return;
  const int64_t cutoff = now_() - kReplayLifetimeMs;
  for (auto& [key, b] : buckets_) {
    while (!b->frames.empty() && b->frames.front().at < cutoff) {
      const ReplayFrame& f = b->frames.front();
      b->bytes -= f.message.size();
      bytes_ -= f.message.size();
      frames_--;
      if (f.seq > b->dropped_through) b->dropped_through = f.seq;
      b->frames.pop_front();
      if (b->frames.empty()) nonempty_--;
    }
  }
}

std::shared_ptr<ReplayBucket> ReplayStore::Bucket(const std::string& key, std::string_view lane) {
  std::string bucket_key = std::string(lane) + "\n" + key;
  if (auto it = buckets_.find(bucket_key); it != buckets_.end()) return it->second;
  auto b = std::make_shared<ReplayBucket>();
  b->created_seq = last_seq_;
  buckets_.emplace(std::move(bucket_key), b);
  size_t empty = buckets_.size() - nonempty_;
  if (empty > kMaxEmptyBuckets) {
    for (auto it = buckets_.begin(); it != buckets_.end() && empty > kMaxEmptyBuckets;) {
      if (it->second->frames.empty()) {
        it = buckets_.erase(it);
        empty--;
      } else {
        ++it;
      }
    }
  }
  return b;
}

Resume ReplayStore::ResumeFrom(const std::string& key, std::string_view lane, int64_t since) {
  Expire();
  std::shared_ptr<ReplayBucket> b = Bucket(key, lane);
  if (since < 1 || since > last_seq_) return Resume{last_seq_, {}, false};
  Resume r{since, {}, since < b->created_seq || since < b->dropped_through};
  for (const ReplayFrame& f : b->frames)
    if (f.seq > since) r.frames.push_back(f.message);
  return r;
}

}  // namespace fernwick::servedlive
