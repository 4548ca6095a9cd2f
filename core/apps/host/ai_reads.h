// The AI reads of apps shown with their install questions, shared by key
// (the engine and the text the engine is sent): two questions for the same
// page and engine run one read, the second waiting for the first's record.
//
// At most kMaxKept reads are kept; when a new key would pass that, the
// oldest finished one goes (a read still running is never dropped, so the
// table holds at most kMaxKept plus the reads running now).
//
// Thread-safe: one lock over the table; waiters wait on the entry's own
// condition.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/shared/app_records/records.h"
#include "lib/base/context.h"

namespace fernwick::appshost {

class AIReads {
 public:
  static constexpr size_t kMaxKept = 64;

  struct Entry;
  // The entry of key and whether this caller runs its read (the first one
  // asks for a key not kept).
  std::pair<std::shared_ptr<Entry>, bool> Begin(const std::string& key);
  // The record of the read; releases every waiter.
  void Finish(const std::shared_ptr<Entry>& e, pageapps::AIRead read);
  // Forgets the read of key when e is still its entry (a read cut short,
  // which a later question runs again).
  void Drop(const std::string& key, const std::shared_ptr<Entry>& e);
  // The record once it is there; none when ctx ended first.
  static std::optional<pageapps::AIRead> Wait(const std::shared_ptr<Entry>& e, const base::Context& ctx);

  struct Entry {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<pageapps::AIRead> read;  // guarded by mu
    uint64_t order = 0;                    // when it was begun (under the table's lock)
  };

 private:
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<Entry>> entries_;  // guarded by mu_
  uint64_t next_ = 0;                                       // guarded by mu_
};

}  // namespace fernwick::appshost
