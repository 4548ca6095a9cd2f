// ArrivingBytes: bytes that come a stretch at a time (a request body as it
// is read), followed while they come by a fixed number of readers on other
// threads, each taking them in order at its own pace.
//
// The writer tells where each stretch landed (Add); the place must stay
// valid and unchanged until the writer says the bytes moved (Moved: all of
// them now lie in one place, and the old places may go once it returns) or
// the readers are done. Readers get views of the bytes where they lie; a
// view stays valid until that reader's next call.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace base {

class ArrivingBytes {
 public:
  explicit ArrivingBytes(size_t readers);
  ArrivingBytes(const ArrivingBytes&) = delete;
  ArrivingBytes& operator=(const ArrivingBytes&) = delete;

  // The writer's side (one thread).
  // The next bytes, where they lie.
  void Add(std::string_view bytes);
  // Every byte added so far lies in all now (all.size() == added()): the
  // places told before may go once this returns (it waits while a reader
  // holds a view of one).
  void Moved(std::string_view all);
  // No more bytes come: complete when every byte came (the readers take
  // the rest), else what the readers made of them is of no use: they take
  // nothing more, and this returns once they let their views go (the
  // places may go then). Only the first end counts.
  void End(bool complete);
  size_t added() const;

  // A reader's side (reader i, one thread each).
  // The next bytes past those reader i took, at most max of them, once
  // there are any; nullopt once the bytes ended before them, or ended
  // incomplete.
  std::optional<std::string_view> Next(size_t i, size_t max);
  // Reader i lets its last view go and takes no more.
  void Leave(size_t i);
  // Whether the bytes ended complete (false while they have not ended).
  bool Complete() const;

 private:
  struct Stretch {
    size_t at;
    std::string_view bytes;
  };
  struct Follower {
    size_t taken = 0;
    bool holding = false;
    uint64_t held_move = 0;  // the move the held view was taken after
  };

  mutable std::mutex mu_;
  std::condition_variable came_;  // bytes or the end, for readers
  std::condition_variable freed_; // a view let go, for a move
  std::vector<Stretch> stretches_;
  std::vector<Follower> followers_;
  size_t added_ = 0;
  uint64_t moves_ = 0;
  bool ended_ = false;
  bool complete_ = false;
};

}  // namespace base
