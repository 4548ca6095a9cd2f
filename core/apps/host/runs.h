// The runs of installed apps going on now (an AI ask, a command, a
// menu-bar item, a background service), which the shells list as running
// now and the person may stop. A run exists from Add to End; stopping it
// does not end it: its owner ends it once its work has stopped.
//
// Thread-safe: one lock over the table; the stop and cancel functions are
// called outside it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace fernwick::appshost {

struct Run {
  std::string id;  // 16 lower-case hexadecimal digits, given by Add
  std::string app_id, app_name;
  std::string kind;  // "ai", "command", "menu-bar" or "service"
  std::string engine, label;
  std::chrono::system_clock::time_point started{};  // unset: the time of Add
  bool stop_notice = false;
  // Stops the run itself (a menu-bar item, a service); when unset, the run
  // is stopped by cancelling the app call it belongs to, and cancel_call
  // says whether a live call was cancelled.
  std::function<void()> stop;
  std::function<bool()> cancel_call;
};

class Runs {
 public:
  // Enters the run with a fresh id (and start time when unset); the id.
  std::string Add(Run r);
  void End(const std::string& id);
  // Gives the run another app name (a renamed app); nothing for an unknown id.
  void Rename(const std::string& id, const std::string& app_name);
  // Copies of every run, oldest first; runs that started together keep the
  // order they were added in.
  std::vector<Run> Now() const;
  // A copy of the run with this id.
  std::optional<Run> Find(const std::string& id) const;

 private:
  mutable std::mutex mu_;
  uint64_t added_ = 0;                          // guarded by mu_
  std::map<std::string, std::pair<uint64_t, Run>> runs_;  // id -> (order added, run)
};

}  // namespace fernwick::appshost
