// What a live window's connection is handed to once it is registered.
#pragma once

#include <functional>

#include "core/apps/channel/protocol.h"

namespace fernwick::pageapps {

// The session of one live window (made by the Bridge callback). Frame and
// Close run on the channel's loop thread and must not block; a frame is
// valid only during the call.
class Session {
 public:
  virtual ~Session() = default;
  virtual void Frame(const pageapps::Frame& f) = 0;
  virtual void Close() = 0;
};

// Queues one frame for the window; false when its connection ended or too
// much waits for it already.
using SendFn = std::function<bool(const Frame&)>;

}  // namespace fernwick::pageapps
