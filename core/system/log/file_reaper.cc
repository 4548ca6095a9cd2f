#include "core/system/log/file_reaper.h"

#include <unistd.h>

#include <system_error>

namespace fernwick::logging {

FileReaper::~FileReaper() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  for (int fd : waiting_) ::close(fd);
}

void FileReaper::Close(int fd) {
  if (fd < 0) return;
  {
    std::lock_guard lock(mu_);
    if (!stop_ && waiting_.size() < kMaxWaiting) {
      if (!thread_.joinable()) {
        try {
          thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
          // No thread to be had: closed here below.
        }
      }
      if (thread_.joinable()) {
        waiting_.push_back(fd);
        cv_.notify_one();
        return;
      }
    }
  }
  ::close(fd);
}

void FileReaper::Run() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [&] { return stop_ || !waiting_.empty(); });
    if (waiting_.empty()) return;
    std::vector<int> batch;
    batch.swap(waiting_);
    lock.unlock();
    for (int fd : batch) ::close(fd);
    lock.lock();
  }
}

}  // namespace fernwick::logging
