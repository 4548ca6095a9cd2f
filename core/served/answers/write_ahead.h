// What the first data write of a large page prepares beside its parse, so
// that the write's own steps find it done: the new page's buffer, its
// memory in use, and a temporary filled with the page as it was read: on
// its way to the disk as far as the parse finds it unchanged, in memory
// only past that. The write then writes only what comes after its first
// edit (the temporary's bytes are known, served::AtomicTemp::Holding), into
// pages the temporary has already, and its sync waits for little more.
#pragma once

#include <atomic>
#include <cstddef>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "core/served/storage/atomic_write.h"
#include "lib/base/beside.h"
#include "lib/base/error.h"

namespace fernwick::servedfront {

class WriteAhead {
 public:
  // Starts on a side task for the page at target, page its bytes as read;
  // with make_buffer the new page's buffer is made first.
  WriteAhead(const std::string& target, std::shared_ptr<const std::string> page, bool make_buffer);
  // Ends what the task still does and waits for it; a temporary nobody
  // took goes with it.
  ~WriteAhead();
  WriteAhead(const WriteAhead&) = delete;
  WriteAhead& operator=(const WriteAhead&) = delete;

  // The new page's buffer, once made (empty without make_buffer); see
  // dataapi::WriteOptions::buffer_ahead.
  std::string TakeBuffer();
  // No byte of the page before offset changes (told by the parse, see
  // dataapi::WriteOptions::unchanged_before); from any thread.
  void Unchanged(size_t before);
  // The parse ended: nothing more is told (the task stops following it).
  void Parsed() { parsed_.store(true, std::memory_order_relaxed); }
  // The temporary, filled up to unchanged (the splice's first edit) once
  // the splice is made, or nullptr when it could not be made; see
  // commits::CommitRequest::TempAhead.
  served::AtomicTemp* Temp(size_t unchanged);

 private:
  void Run(const std::string& target, bool make_buffer);

  std::shared_ptr<const std::string> page_;
  std::string buffer_;
  std::promise<void> buffered_promise_;
  std::future<void> buffered_ = buffered_promise_.get_future();
  std::atomic<size_t> unchanged_{0};
  std::atomic<bool> parsed_{false};  // the task follows the parse no more
  std::optional<base::Result<served::AtomicTemp>> temp_;  // the task's, then Temp's
  std::optional<base::Beside> task_;  // (last: it goes first)
};

}  // namespace fernwick::servedfront
