// Turning the events of a JSON-lines helper run into bus frames: the
// stamped request the helper reads, one frame per event within the bus's
// 1 MiB limit, and the queue between the run and the slow bus post (the
// newest status at each moment, the terminal frame always, last).
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/agents/helpers/event.h"
#include "lib/base/error.h"

namespace fernwick::client {

inline constexpr int64_t kMaxWireFrame = 1'048'576;

// The envelope as the helper gets it: "helperProtocol" set to 1, top-level
// keys in ascending byte order, compact, no HTML escaping.
base::Result<std::string> StampHelperProtocol(std::string_view envelope);

// The frame body for one event: {"type","id","file","text","payload"} with
// empty members left out. A result over limit bytes (limit > 0), or one
// whose frame passes 1 MiB, becomes a "helper_result_too_large" error; any
// other frame over 1 MiB fails.
base::Result<std::string> EncodeHelperEventFrame(std::string_view request_id, std::string_view file, int64_t limit,
                                                 const helper::Event& e);

// One request's queue: Emit of a status never waits (a newer status
// replaces one not yet sent, statuses after the terminal are dropped);
// Emit of the terminal returns once it has been sent (a second terminal
// is dropped at once). send runs on the queue's own thread, one at a time.
class HelperEventQueue {
 public:
  explicit HelperEventQueue(std::function<void(const helper::Event&)> send);
  ~HelperEventQueue();
  HelperEventQueue(const HelperEventQueue&) = delete;
  HelperEventQueue& operator=(const HelperEventQueue&) = delete;

  void Emit(helper::Event e);

 private:
  void Loop();

  std::function<void(const helper::Event&)> send_;
  std::mutex mu_;
  std::condition_variable wake_, delivered_;
  std::optional<helper::Event> status_, terminal_;
  bool terminal_set_ = false, terminal_sent_ = false;
  std::thread thread_;
};

}  // namespace fernwick::client
