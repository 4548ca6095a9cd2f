// Choosers waiting for the window: the window shows the chooser itself
// and answers with a "native" frame under the call's id, its value an
// object with the chosen path, or null. The answer is handed over without
// waiting: one waiting chooser per call id keeps at most one answer, and an
// answer for a chooser that no longer waits is dropped. Thread-safe.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "lib/base/context.h"

namespace fernwick::appfiles {

// One chooser's slot for the window's answer.
class NativeSlot : public std::enable_shared_from_this<NativeSlot> {
 public:
  // Keeps an answer (none: no path) when the slot is empty.
  void Offer(std::optional<std::string> path);
  // Waits for an answer, taking it out; false once ctx ended first.
  bool Wait(const base::Context& ctx, std::optional<std::string>* path);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool full_ = false;
  bool ended_ = false;
  std::optional<std::string> path_;
};

class Natives {
 public:
  std::shared_ptr<NativeSlot> Open(const std::string& call_id);
  void Remove(const std::string& call_id, const std::shared_ptr<NativeSlot>& slot);
  // A "native" frame's value (raw JSON): an object with a text "path"
  // offers that path; anything else, null included, offers none.
  void Answer(const std::string& call_id, std::string_view value);

 private:
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<NativeSlot>> slots_;
};

}  // namespace fernwick::appfiles
