// CdpConn: one DevTools protocol connection over a pipe pair.
//
// Frames in both directions are one JSON object followed by one zero byte,
// with no length prefix. A command frame carries "id" (1, 2, ...),
// "method", "sessionId" (when given) and "params" (when given); the answer
// with the same "id" carries "result" or "error" {code, message}. A message
// without an id is an event: it is handed to the event handler on the
// connection's one reader thread, in arrival order, and the next frame is
// read only after the handler returns (so a handler must never wait for an
// answer on the same connection).
//
// The connection is finished once its reader sees the end of the stream, a
// write fails, or Close is called; it never reopens. Every later Call fails
// at once with "cdp pipe closed", and calls waiting at that moment fail the
// same way.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "lib/base/context.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::recalc {

// The code of "cdp pipe closed".
inline constexpr std::string_view kPipeClosedCode = "cdp_pipe_closed";
// The code of an answer's error member (the cause of the error Call gives).
inline constexpr std::string_view kCdpErrorCode = "cdp_error";

// One message read from the browser.
struct CdpMsg {
  int64_t id = 0;          // the answered command, 0 for an event
  std::string method;      // an event's name
  json::Value params;      // an event's parameters
  json::Value result;      // a command's result
  std::optional<json::Value> error;  // a command's failure
  std::string session_id;  // the session it belongs to
};

// The text of an answer's error member: "cdp error <code>: <message>".
base::Error CdpError(const json::Value& error);

class CdpConn {
 public:
  using EventHandler = std::function<void(const CdpMsg&)>;

  // Takes the read end (frames from the browser) and the write end (frames
  // to it); both are closed by Close. Starts the reader thread.
  CdpConn(int from_browser, int to_browser, EventHandler on_event);
  // Close.
  ~CdpConn();
  CdpConn(const CdpConn&) = delete;
  CdpConn& operator=(const CdpConn&) = delete;

  // Sends one command and waits for its answer; the answer's "result", or
  // "cdp pipe closed", the context's error, or "cdp <method>: cdp error
  // <code>: <message>" (wrapping CdpError) for an answer with an error.
  base::Result<json::Value> Call(const base::Context& ctx, std::string_view session, std::string_view method,
                                 std::optional<json::Value> params = std::nullopt);
  // Sends one command without waiting for its answer; nothing when closed,
  // and a write error only marks the connection closed.
  void SendAsync(std::string_view session, std::string_view method, std::optional<json::Value> params = std::nullopt);
  // Finishes the connection (waking every waiting call).
  void MarkClosed();
  bool IsClosed() const { return closed_.load(); }
  // A context that ends when the connection is finished.
  const base::Context& Finished() const { return finished_; }
  // Finishes the connection, stops and joins the reader and closes both
  // descriptors. Must not be called from the event handler. Again: nothing.
  void Close();

 private:
  struct Pending {
    std::optional<CdpMsg> answer;
  };
  void ReadLoop();
  void Deliver(std::string_view frame);
  base::Status WriteFrame(std::string_view session, std::string_view method, const std::optional<json::Value>& params,
                          int64_t id);

  int from_ = -1, to_ = -1;
  int wake_ = -1;  // an eventfd that stops the reader
  EventHandler on_event_;
  std::atomic<int64_t> next_id_{0};
  std::atomic<bool> closed_{false};
  base::Context finished_ = base::WithCancel(base::Background());
  std::mutex wmu_;  // one frame written at a time
  std::mutex mu_;   // guards pending_; cv_ wakes callers
  std::condition_variable cv_;
  std::map<int64_t, std::shared_ptr<Pending>> pending_;
  std::once_flag close_once_;
  std::thread reader_;
};

}  // namespace fernwick::recalc
