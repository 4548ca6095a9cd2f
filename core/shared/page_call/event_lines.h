// The event stream of one page's calls as its tab reads it: {"type":"hello"}
// first, then every queued line, {"type":"ping"} after each quiet interval,
// {"type":"lagged"} once the tab fell so far behind that its queue was
// closed; at the service's end the lines still queued, then the end.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "lib/base/chan.h"
#include "lib/base/context.h"

namespace fernwick::pagecall {

// Runs until the tab stops reading (send false), ctx ends, the queue was
// closed for lagging, or done ends (then the queued lines go out first).
void ServeEventLines(const base::Context& ctx, const base::Context& done, base::Chan<std::string>& queue,
                     std::chrono::steady_clock::duration ping, const std::function<bool(std::string_view)>& send);

// The tabs reading each page's event lines. Every tab has a queue of
// `capacity` lines; a tab whose queue is full is dropped from its page and
// reads "lagged" next.
class EventTabs {
 public:
  explicit EventTabs(size_t capacity) : capacity_(capacity) {}
  EventTabs(const EventTabs&) = delete;
  EventTabs& operator=(const EventTabs&) = delete;

  // Queues line for every tab of page.
  void Publish(const std::string& page, const std::string& line);
  // Serves one tab of page as ServeEventLines does, and forgets the tab after.
  void Serve(const base::Context& ctx, const base::Context& done, const std::string& page,
             std::chrono::steady_clock::duration ping, const std::function<bool(std::string_view)>& send);

 private:
  using Queue = base::Chan<std::string>;
  const size_t capacity_;
  std::mutex mu_;
  std::map<std::string, std::set<std::shared_ptr<Queue>>> tabs_;
};

}  // namespace fernwick::pagecall
