// One page of the web engine's remote debugging, over its WebSocket: a
// command and its result, and the value of a script in the page (its
// promise awaited). A client of the test's own: plain TCP, the opening
// handshake, masked text frames out, unmasked frames in (fragments joined,
// pings answered); every wait is bounded.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "lib/json/value.h"

namespace fernwick::testing {

class DevToolsPage {
 public:
  // Connected to a target's webSocketDebuggerUrl ("ws://host:port/path"),
  // or none.
  static std::unique_ptr<DevToolsPage> Connect(const std::string& ws_url);
  ~DevToolsPage();
  DevToolsPage(const DevToolsPage&) = delete;
  DevToolsPage& operator=(const DevToolsPage&) = delete;

  // Sends a command (params: a JSON object text); its id, or 0 when the
  // connection is gone.
  int Send(const std::string& method, const std::string& params = "{}");
  // The whole answer of command id ({"result":…} or {"error":…}); null when
  // none came within limit. Events read meanwhile are kept (the last 64).
  json::Value Answer(int id, std::chrono::seconds limit = std::chrono::seconds(120));
  // The params of the first event named method not taken yet (kept or
  // still to come); null when none came within limit.
  json::Value Event(const std::string& method, std::chrono::seconds limit = std::chrono::seconds(120));
  // The value of expression in the page, its promise awaited (returned by
  // value); null on an exception or when no answer came.
  json::Value Evaluate(const std::string& expression, std::chrono::seconds limit = std::chrono::seconds(120));

 private:
  explicit DevToolsPage(int fd) : fd_(fd) {}
  bool SendText(const std::string& text);
  // The next text message ("" when none came in time or the stream ended).
  std::string ReadMessage(std::chrono::steady_clock::time_point until);
  bool ReadExact(size_t n, std::string* out, std::chrono::steady_clock::time_point until);
  bool WriteAll(const std::string& bytes);

  int fd_;
  std::string buf_;
  int next_ = 1;
  std::map<int, json::Value> answers_;
  std::deque<json::Value> events_;
};

}  // namespace fernwick::testing
