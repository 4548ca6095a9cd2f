// The control channel of the stand-in window (fakewindow.js): what a test
// or a bench uses to act as an app's window once the core started it.
//
// Every line the core sent the window is kept, in order, from the launch
// line on; Find and Reply search them all, reading more as needed.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/json/value.h"

namespace fernwick::testing {

class FakeWindow {
 public:
  using Limit = std::chrono::milliseconds;
  static constexpr Limit kWait{20000};
  // A window comes after the core and the runtime under it have started,
  // which a loaded machine can take longer than a reply.
  static constexpr Limit kStartWait{60000};
  // A wait that ends only when what it waits for comes (or the core closes
  // the channel): for a test whose point is how long the core takes, so
  // that a slow machine cannot miss it; CTest's timeout ends a hang.
  static constexpr Limit kUntilItComes = Limit::max();

  // Connects to the window of install id started under home, waiting for
  // its port file; none when it did not come within limit.
  static std::unique_ptr<FakeWindow> Connect(const std::string& home, const std::string& id,
                                             Limit limit = kStartWait);
  ~FakeWindow();
  FakeWindow(const FakeWindow&) = delete;
  FakeWindow& operator=(const FakeWindow&) = delete;

  // Sends one frame (a JSON object's text) to the core as the window.
  void Send(const std::string& frame);
  // A "call" frame; args is raw JSON ("" none).
  void Call(const std::string& id, const std::string& power, const std::string& method,
            const std::string& args = "", bool user = false);
  // Loads the window's page as the window does and sends the "page" frame
  // with load id and the served token; the token ("" when none came).
  std::string LoadPage(const std::string& load);
  // A "page" frame with this token as given (no page is loaded).
  void Page(const std::string& load, const std::string& served);

  // A run of calls timed inside the window (fake.run): each of call_frames
  // (a call frame's JSON text) is sent once the reply to the one before
  // came. Each call's time from its sending to its reply as the window saw
  // it, the lines of that call (its events, then its reply) and when each
  // was read; the run's whole time in *total_us. None when the report did not
  // come within limit.
  struct RunCall {
    double us = 0;
    std::vector<json::Value> frames;
    std::vector<double> at_us;  // of each frame, from the call's sending
  };
  std::optional<std::vector<RunCall>> Run(const std::vector<std::string>& call_frames, Limit limit = kWait,
                                          double* total_us = nullptr);

  // The first line from the core at index `from` or later that fits, read
  // within limit; its index in *at. Null when none came.
  json::Value Find(const std::function<bool(const json::Value&)>& fits, size_t from = 0, Limit limit = kWait,
                   size_t* at = nullptr);
  // The reply to a call (null when none came within limit).
  json::Value Reply(const std::string& call_id, Limit limit = kWait);
  // How many lines of the core fit (those read so far, after reading what
  // waits now).
  size_t Count(const std::function<bool(const json::Value&)>& fits);
  // Every line of the core read so far.
  const std::vector<json::Value>& Lines() const { return lines_; }

 private:
  using Time = std::chrono::steady_clock::time_point;
  explicit FakeWindow(int fd) : fd_(fd) {}
  // When a wait of limit that starts now ends (never for kUntilItComes).
  static Time Deadline(Limit limit);
  // Reads one more line by end; false when none came.
  bool ReadLine(Time end);

  int fd_ = -1;
  std::string buf_;
  std::vector<json::Value> lines_;  // the core's lines (the window's own notes left out)
  std::vector<json::Value> notes_;  // {"fake":...} answers of the window
};

}  // namespace fernwick::testing
