// Watches a standard stream's descriptor for its reader going away (the
// read end of a pipe closed, a terminal hung up) and then cancels a
// context, so that a command that waits for input to pass on ends even
// when nothing more arrives to be written. Files and /dev/null never end.
#pragma once

#include <atomic>
#include <thread>

#include "lib/base/context.h"

namespace fernwick::client {

class OutputWatch {
 public:
  // Starts watching fd until ctx ends or the watch is destroyed; cancels
  // ctx once fd's reader is gone.
  OutputWatch(int fd, base::Context ctx);
  ~OutputWatch();
  OutputWatch(const OutputWatch&) = delete;
  OutputWatch& operator=(const OutputWatch&) = delete;

  // True once fd's reader was seen gone.
  bool Closed() const { return closed_.load(); }

 private:
  void Run(int fd);
  base::Context ctx_;
  int stop_[2] = {-1, -1};  // a pipe whose write end stops the watch
  std::atomic<bool> closed_{false};
  std::thread thread_;
};

}  // namespace fernwick::client
