// The watch set: one task that runs the folder watchers of every served
// folder, never a task per folder or file. Each watcher is listed at its
// own pace: after a listing that took t, the next comes 150 t later, but
// at least 100 ms and at most 15 s later, so listing takes about one part
// in 150 of the time whatever the folder's size.
//
// Add primes a watcher (its first listing, reported as nothing) before it
// joins; Remove returns once the watcher is out and no listing of it runs.
// Stop ends and joins the task; the watchers stay, and Start resumes them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/served/watch/root_watcher.h"

namespace fernwick::servedwatch {

inline constexpr std::chrono::milliseconds kMinInterval{100};
inline constexpr std::chrono::milliseconds kMaxInterval{15000};

// The wait after a listing that took elapsed.
std::chrono::milliseconds NextInterval(std::chrono::steady_clock::duration elapsed);

class WatchSet {
 public:
  WatchSet() = default;
  WatchSet(const WatchSet&) = delete;
  WatchSet& operator=(const WatchSet&) = delete;
  ~WatchSet() { Stop(); }

  // Primes w and adds it; its first look comes 100 ms later.
  void Add(std::shared_ptr<RootWatcher> w);
  // Takes the watcher of a folder out; false when it was not there.
  bool Remove(const std::string& root_id);
  // Starts the task unless it runs.
  void Start();
  // Ends the task and joins it.
  void Stop();
  size_t size() const;

 private:
  using Due = std::multimap<std::chrono::steady_clock::time_point, std::shared_ptr<RootWatcher>>;
  void Run();

  mutable std::mutex mu_;
  std::condition_variable cv_;
  // Every watcher by when it is next due, and where it stands there by
  // root id: the next one is found, and one taken out, without a walk of all.
  Due due_;
  std::map<std::string, Due::iterator> by_id_;
  const RootWatcher* busy_ = nullptr;  // the watcher being examined
  bool halt_ = false;
  std::thread task_;
};

}  // namespace fernwick::servedwatch
