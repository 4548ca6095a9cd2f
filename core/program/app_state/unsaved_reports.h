// The tabs' reports of unsaved edits: a report is fresh for 10 minutes
// after it came (24 hours when frozen); a document is unsaved while one fresh
// report of one of its tabs says so; a document keeps at most 32 tab reports
// (the oldest go first).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace fernwick::hoststate {

class UnsavedReports {
 public:
  using Clock = std::chrono::system_clock;
  static constexpr auto kFresh = std::chrono::minutes(10);
  static constexpr auto kFrozenFresh = std::chrono::hours(24);
  static constexpr size_t kMaxTabs = 32;

  // Records one report; an older or equal seq of a still-fresh report of the
  // same tab is ignored.
  void Report(const std::string& path, const std::string& tab, int64_t seq, bool unsaved, bool frozen, bool in_app,
              Clock::time_point now);
  // The unsaved documents' paths in byte order; stale reports are dropped.
  std::vector<std::string> UnsavedPaths(Clock::time_point now);
  void Forget(const std::string& path);
  void ForgetAppWindows(const std::string& path);
  // Drops the reports of every document equal to or under folder.
  void ForgetUnder(const std::string& folder);

 private:
  struct Tab {
    int64_t seq = 0;
    bool unsaved = false, frozen = false, in_app = false;
    Clock::time_point at;
    bool Fresh(Clock::time_point now) const { return now - at < (frozen ? kFrozenFresh : kFresh); }
  };
  std::mutex mu_;
  std::map<std::string, std::map<std::string, Tab>> docs_;
};

}  // namespace fernwick::hoststate
