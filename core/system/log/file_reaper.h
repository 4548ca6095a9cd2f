// Closes descriptors on a thread of its own.
//
// The last close of a file whose names are all gone frees its blocks, and
// waits for the writes of its pages already on their way to the disk: tens
// of milliseconds for a log of a few megabytes. A rotation hands the older
// log it replaces to the reaper, so that neither the lines waiting on the
// rotation nor the thread that rotated wait for that.
//
// The thread starts with the first descriptor and is joined when the reaper
// goes, after closing what it was given. At most kMaxWaiting wait; past that
// Close closes the descriptor itself.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace fernwick::logging {

class FileReaper {
 public:
  static constexpr size_t kMaxWaiting = 4;

  FileReaper() = default;
  ~FileReaper();
  FileReaper(const FileReaper&) = delete;
  FileReaper& operator=(const FileReaper&) = delete;

  // Closes fd soon, on the reaper's thread (at once, here, when kMaxWaiting
  // wait or the thread cannot start). fd < 0 is ignored.
  void Close(int fd);

 private:
  void Run();

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<int> waiting_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace fernwick::logging
