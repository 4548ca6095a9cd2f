// EventStream: writes server-sent events ("text/event-stream") to an open
// answer, each frame pushed to the client at once.
//
// A frame is "id: ...\n", "event: ...\n", one "data: ...\n" per line of the
// data, "retry: ...\n" (each only when given), then an empty line. A comment
// frame is ": text\n\n". Line breaks in id and event are removed so a value
// can never start a field of its own. With a write timeout, each frame gets
// the write deadline now + timeout first, and is not written when the
// deadline cannot be set.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/base/error.h"
#include "lib/http/response.h"

namespace http {

struct Event {
  std::string id;
  std::string event;
  std::string data;
  std::optional<int64_t> retry_ms;
};

// The bytes of one event frame.
std::string FormatEvent(const Event& e);

class EventStream {
 public:
  explicit EventStream(ResponseWriter& w, std::chrono::milliseconds write_timeout = std::chrono::milliseconds(0))
      : w_(w), timeout_(write_timeout) {}
  // Sends the header (200, Content-Type "text/event-stream", Cache-Control
  // "no-cache") and flushes it.
  base::Status Start();
  // Sends one event.
  base::Status Send(const Event& e) { return WriteFrame(FormatEvent(e)); }
  // Sends a comment frame (keeps idle connections open).
  base::Status Comment(std::string_view text);
  // Tells the client how long to wait before reconnecting.
  base::Status Retry(std::chrono::milliseconds delay);
  // Writes frame bytes as they are: deadline, write, flush.
  base::Status WriteFrame(std::string_view frame);

 private:
  ResponseWriter& w_;
  std::chrono::milliseconds timeout_;
};

}  // namespace http
