// The AI read of an app before it is installed, shared: one read per key
// (the reading agent's name and the text sent) at a time, later askers wait
// for it, and the last 32 outcomes are kept. A plain failure is forgotten at
// once, so the next install of that file reads again; "done", "tooLarge"
// and "noTool" stay. The lock guards only the table; nobody holds it while
// a read runs, and joiners wait on the entry's own signal.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/agents/ai_edit/app_read.h"
#include "core/shared/app_records/records.h"
#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::flows {

inline constexpr size_t kAIReadsKept = 32;

class AIReadCache {
 public:
  class Entry {
   public:
    // The outcome once the read finished; none when ctx ended first.
    std::optional<pageapps::AIRead> Wait(const base::Context& ctx);

   private:
    friend class AIReadCache;
    std::mutex mu_;
    std::condition_variable cv_;
    bool done_ = false;
    pageapps::AIRead result_;
  };

  // The entry for key, and whether this caller started it (and must
  // Finish it on every way out).
  std::pair<std::shared_ptr<Entry>, bool> Begin(const std::string& key);
  void Finish(const std::shared_ptr<Entry>& entry, const std::string& key, pageapps::AIRead outcome);
  size_t Size();

 private:
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<Entry>> entries_;
  std::deque<std::string> order_;
};

// The outcome of a finished read: "done" with the engine and findings, or
// "failed" with "tooLarge", "noTool" or "failed".
pageapps::AIRead AIReadOf(const std::vector<aiedit::Finding>& findings, const std::string& engine,
                          const base::Status& error);
// The key of a read: SHA-256 of the engine's name, a line feed and the text
// sent.
std::string AIReadKey(std::string_view engine, std::string_view file);

}  // namespace fernwick::flows
