// HostPipeDrain: keeps one output pipe of a child empty, so the child never
// blocks on it, and holds at most `limit` of its bytes: the first ones
// (standard output, where the READY line must lie) or the last ones
// (standard error, for the tail shown when the core fails).
//
// A thread of the drain's own reads the pipe to its end. Destroying the
// drain stops that thread and joins it, even while something else (a
// grandchild of the core) still holds the pipe open.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/base/context.h"

namespace fernwick::app::hostclient {

class HostPipeDrain {
 public:
  static constexpr size_t kLimit = 65536;

  // Starts reading fd at once. fd is not owned and must stay open until the
  // drain is destroyed. wake runs on the drain's thread each time bytes
  // arrive and once at the end; it must not block. Every byte read is also
  // written to copyTo when that is a descriptor (not owned; write errors are
  // ignored).
  HostPipeDrain(int fd, size_t limit, bool keepLast, std::function<void()> wake, int copyTo = -1);
  ~HostPipeDrain();
  HostPipeDrain(const HostPipeDrain&) = delete;
  HostPipeDrain& operator=(const HostPipeDrain&) = delete;

  // The held bytes as UTF-8, each invalid byte replaced by U+FFFD.
  std::string text() const;
  // True once the pipe reported its end or an error.
  bool atEnd() const;

 private:
  void Run();
  void CopyOut(const char* data, size_t n) const;
  // On stop: reads what the pipe holds now, without waiting.
  void TakeWaiting(std::vector<char>& block);
  // REQUIRES: mu_ held.
  void AppendLocked(const char* data, size_t n);

  const int fd_;
  const int copyTo_;
  const size_t limit_;
  const bool keepLast_;
  const std::function<void()> wake_;
  base::Context stop_;
  mutable std::mutex mu_;
  std::string buffer_;
  bool atEnd_ = false;
  std::thread reader_;
};

}  // namespace fernwick::app::hostclient
