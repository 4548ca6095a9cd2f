// PiecePipe: hands the pieces of a stream, in order, to a few consumers
// that each run on a thread of their own, so that writing an upload to
// disk and digesting it overlap with receiving it and with each other.
//
// The pipe owns its buffers: the caller fills the buffer Next gives and
// hands it over with Commit; each consumer takes every piece in turn, and
// the buffer is free again once all of them have. At most max_buffers
// pieces are in flight, so slow consumers hold up the caller instead of
// growing memory. Buffers are made as they are first needed; past
// min_buffers, only while the process-wide allowance of spare buffers
// lasts. A consumer that fails takes no more pieces (they still pass it
// by); Wait answers its first failure. The first inline_bytes of the
// stream are handed to the consumers by Commit itself: a short stream is
// done before threads would have started. The threads start with the first
// piece past them; when none can be started, Commit goes on running the
// consumers itself.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::uploads {

class PiecePipe {
 public:
  using Consumer = std::function<base::Status(std::string_view piece)>;

  PiecePipe(std::vector<Consumer> consumers, size_t min_buffers, size_t max_buffers, size_t buffer_size,
            size_t inline_bytes = 0);
  // Stops the threads (pieces not yet taken are dropped) and joins them.
  ~PiecePipe();
  PiecePipe(const PiecePipe&) = delete;
  PiecePipe& operator=(const PiecePipe&) = delete;

  // The buffer to fill with the next piece; waits while none is free. The
  // same buffer until Commit.
  std::span<char> Next();
  // Hands the first n bytes of Next's buffer to every consumer.
  void Commit(size_t n);
  // Waits until consumer i has taken every piece committed so far; its
  // first failure, if any.
  base::Status Wait(size_t i);

 private:
  struct Piece {
    size_t buffer = 0;
    size_t bytes = 0;
  };
  void Run(size_t i);
  // Starts a thread per consumer; false (and none running) when the system
  // has none to spare.
  bool StartThreads();
  // Makes a buffer when one more is allowed; under mu_.
  void MakeBuffer();

  const size_t buffer_size_;
  const size_t min_buffers_;
  const size_t max_buffers_;
  std::vector<Consumer> consumers_;
  // Each slot is set once, under mu_, before its buffer is first handed out.
  std::unique_ptr<std::unique_ptr<char[]>[]> buffers_;

  std::mutex mu_;
  std::condition_variable cv_;
  size_t made_ = 0;                  // buffers made; guarded by mu_
  size_t spare_ = 0;                 // of them, taken from the allowance; guarded by mu_
  std::vector<size_t> free_;         // guarded by mu_
  std::vector<Piece> ring_;          // piece k at ring_[k % max_buffers_]; guarded by mu_
  uint64_t committed_ = 0;           // pieces committed; guarded by mu_
  std::vector<uint64_t> taken_;      // per consumer, pieces it is done with; guarded by mu_
  std::vector<size_t> users_;        // per buffer, consumers yet to take its piece; guarded by mu_
  std::vector<std::optional<base::Error>> failed_;  // per consumer; guarded by mu_
  bool stop_ = false;                // guarded by mu_
  size_t current_ = SIZE_MAX;        // the caller's buffer, when it holds one; the caller's alone
  size_t inline_left_;               // bytes Commit still consumes itself; the caller's alone
  std::vector<std::thread> threads_;  // empty: Commit runs the consumers
};

}  // namespace fernwick::uploads
