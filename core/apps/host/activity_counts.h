// Counting what busy app windows do, so that their activity logs get a
// summary now and then instead of one line per call: clipboard reads are
// written at the first read and then with the first read 60 seconds or more
// after the last entry; file operations per granted root at most every 5
// seconds; what is left is flushed when the window's session ends.
//
// Thread-safe: one lock over both tables. FileOp writes its entry while it
// holds the lock (so entries of one root stay in order); ClipboardRead and
// Flush give their entries back to be written after it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/apps/store/activity.h"

namespace fernwick::appshost {

class ActivityCounts {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  inline static constexpr std::chrono::seconds kClipboardEvery{60};
  inline static constexpr std::chrono::seconds kFilesEvery{5};

  // The clock the counts read (unset: the system clock); tests replace it.
  void SetClock(Clock now);

  // Counts one clipboard read of app id: the "clipboard-read" entry due now
  // (with the reads summed since the last one), or none.
  std::optional<pageapps::Activity> ClipboardRead(const std::string& id);
  // The reads of app id not written yet.
  int64_t PendingClipboardReads(const std::string& id) const;
  // Counts one file operation of app id under root ("list", "read" and
  // "stat" are reads, "mkdir" and "write" writes, "remove" trashed; others
  // count nothing); when one is due, write gets the "files" entry.
  void FileOp(const std::string& id, const std::string& root, std::string_view op,
              const std::function<void(pageapps::Activity)>& write);
  // Takes app id's counts out: one "files" entry per root with counts, then
  // one "clipboard-read" entry when reads are pending.
  std::vector<pageapps::Activity> Flush(const std::string& id);

 private:
  struct Clip {
    int64_t reads = 0;
    std::chrono::system_clock::time_point written{};
  };
  struct Files {
    int64_t reads = 0, writes = 0, trashed = 0;
    std::chrono::system_clock::time_point written{};
  };
  std::chrono::system_clock::time_point NowLocked() const;

  mutable std::mutex mu_;
  Clock now_;                                // guarded by mu_
  std::map<std::string, Clip> clip_;         // install id -> count
  std::map<std::string, Files> files_;       // install id, '\0', root id -> counts
};

}  // namespace fernwick::appshost
