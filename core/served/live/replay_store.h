// The replay store: what the live streams of served folders answer a
// reconnecting stream's cursor with.
//
// Frames live in buckets, one per lane and stream key ("lane\nkey"); a frame
// older than 300 s is dropped, raising its bucket's droppedThrough. The
// store's last sequence number is the process's start stamp (its clock in
// ms when made), never changed: a first connection gets the start stamp as
// its cursor, a reconnection with that stamp gets it back, and one with an
// older stamp (an earlier run) gets its own value back with resync. At most
// 1024 empty buckets are kept. No lock of its own: the hub's lock guards it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace fernwick::servedlive {

inline constexpr int64_t kReplayLifetimeMs = 300000;
inline constexpr size_t kMaxEmptyBuckets = 1024;

struct ReplayFrame {
  int64_t seq = 0;
  std::string message;
  int64_t at = 0;  // ms when kept
};

struct ReplayBucket {
  std::deque<ReplayFrame> frames;
  size_t bytes = 0;
  int64_t dropped_through = 0;
  int64_t created_seq = 0;
};

// Where a stream resumes.
struct Resume {
  int64_t cursor = 0;
  std::vector<std::string> frames;
  bool resync = false;
};

class ReplayStore {
 public:
  using Clock = std::function<int64_t()>;  // Unix ms
  explicit ReplayStore(Clock now);

  // Drops frames older than the lifetime.
  void Expire();
  // The bucket of key and lane, made when missing (see the file comment).
  std::shared_ptr<ReplayBucket> Bucket(const std::string& key, std::string_view lane);
  // Where a stream asking from since resumes.
  Resume ResumeFrom(const std::string& key, std::string_view lane, int64_t since);

  int64_t last_seq() const { return last_seq_; }
  size_t buckets() const { return buckets_.size(); }

 private:
  Clock now_;
  std::unordered_map<std::string, std::shared_ptr<ReplayBucket>> buckets_;
  size_t frames_ = 0;
  size_t bytes_ = 0;
  size_t nonempty_ = 0;  // buckets holding frames
  int64_t last_seq_ = 0;
};

}  // namespace fernwick::servedlive
