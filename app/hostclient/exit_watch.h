// ExitWatch: tells, from a thread of its own, that a child process has
// ended, so the run loop learns of it without polling. It waits on the
// child's exit descriptor (pidfd) when the kernel gives one, and otherwise
// looks every 20 ms. It never reaps the child: its owner does. Destroying
// the watch stops its thread and joins it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <thread>

#include "lib/base/context.h"

namespace fernwick::app::hostclient {

class ExitWatch {
 public:
  // exitFd: a descriptor of the watch's own that becomes readable when the
  // child ends (closed by the watch), or -1 to look at pid every 20 ms.
  // ended runs once on the watch's thread when the child has ended; it must
  // not block.
  ExitWatch(pid_t pid, int exitFd, std::function<void()> ended);
  ~ExitWatch();
  ExitWatch(const ExitWatch&) = delete;
  ExitWatch& operator=(const ExitWatch&) = delete;

 private:
  void Run();

  const pid_t pid_;
  const int exitFd_;
  const std::function<void()> ended_;
  base::Context stop_;
  std::thread watcher_;
};

}  // namespace fernwick::app::hostclient
