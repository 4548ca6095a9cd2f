// StreamQueue: the writer of one open live stream. The hub never writes to
// a socket: it puts frames on the stream's queue (in order, shared bytes,
// no copy) and the stream's own task writes them out. So a tab that stops
// reading costs the hub nothing: its queue fills, and the next frame that
// does not fit closes the stream, which the hub then drops like a failed
// write.
//
// A queue holds at most kQueueFrames frames and kQueueBytes bytes of frame
// text (the bytes the frames point at; one frame shared by many streams
// counts in each). Closing is for good and wakes the writer task.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace fernwick::servedlive {

inline constexpr size_t kQueueFrames = 256;
inline constexpr size_t kQueueBytes = 64u << 20;

class StreamQueue {
 public:
  StreamQueue(size_t max_frames = kQueueFrames, size_t max_bytes = kQueueBytes)
      : max_frames_(max_frames), max_bytes_(max_bytes) {}
  StreamQueue(const StreamQueue&) = delete;
  StreamQueue& operator=(const StreamQueue&) = delete;

  // Queues tag + frame; false when the queue is closed, or full (it is then
  // closed).
  bool Put(std::string tag, std::shared_ptr<const std::string> frame);
  // The same for text made here.
  bool Put(std::string text) { return Put({}, std::make_shared<const std::string>(std::move(text))); }

  // What Take found.
  enum class Wake { kText, kDeadline, kClosed };
  // Waits until deadline for queued frames and appends them all (tags in
  // front) to out. kClosed once closed (what was queued before is dropped).
  Wake Take(std::chrono::steady_clock::time_point deadline, std::string* out);

  // Closes the queue for good; wakes Take.
  void Close();
  bool closed() const;

 private:
  struct Item {
    std::string tag;
    std::shared_ptr<const std::string> frame;
  };
  const size_t max_frames_;
  const size_t max_bytes_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Item> items_;
  size_t bytes_ = 0;
  bool closed_ = false;
};

}  // namespace fernwick::servedlive
