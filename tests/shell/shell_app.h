// A stand-in for the desktop app: starts fernwick --shell-stdin on pipes it
// holds, writes the bootstrap line, reads READY and calls the private
// listener with the bearer secret.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "lib/base/process.h"
#include "lib/json/value.h"
#include "tests/host/host_process.h"
#include "tests/host/raw_http.h"

namespace fernwick::testing {

// The JSON value of text; a test failure (and null) when it is not JSON.
json::Value JSON(const std::string& text);
// The whole content of a file; empty when it cannot be read.
std::string Slurp(const std::string& path);

// Polls until check holds (at most 20 s).
bool Eventually(const std::function<bool()>& check);

class ShellApp {
 public:
  static constexpr const char* kSecret = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

  // Starts the core; nothing is written to it yet.
  explicit ShellApp(const HostFolders& folders, std::vector<std::string> extra_args = {});
  ~ShellApp();
  // Writes bytes on the core's standard input.
  void Write(const std::string& bytes);
  void CloseStdin();
  // The next line on the core's standard output ("" at its end).
  std::string ReadLine(std::chrono::seconds limit = std::chrono::seconds(20));
  // Writes the bootstrap line and reads READY; false when another line came.
  bool Boot();
  // Waits for the end; the exit code (-1 on timeout).
  int Wait(std::chrono::seconds limit = std::chrono::seconds(20));
  std::string Stderr();
  // The core's process id.
  pid_t pid() const { return proc_.pid(); }

  // A request to the private listener with the secret (unless auth is given).
  RawAnswer Call(const std::string& method, const std::string& target, const std::string& body = "",
                 const std::string& extra = "", std::optional<std::string> host = std::nullopt,
                 std::optional<std::string> auth = std::nullopt);
  RawAnswer Act(const std::string& action_json) { return Call("POST", "/shell/v1/actions", action_json); }

  std::string ready;  // the READY line's JSON
  int shell_port = 0, port = 0;
  std::string epoch;

 private:
  base::Process proc_;
  std::string out_;
  std::mutex mu_;
  std::string err_;
  std::condition_variable err_cv_;
  bool err_done_ = false;  // the reader saw the end of the core's stderr
  std::thread err_reader_;
  std::optional<int> exit_;
  std::string start_error_;  // why the core could not be started ("" started)
};

// An open event stream: one JSON object per line.
class EventStream {
 public:
  EventStream(int port, const std::string& target);
  ~EventStream();
  // The next event line ("" when the stream ended or limit passed).
  std::string Next(std::chrono::seconds limit = std::chrono::seconds(20));
  int status = 0;

 private:
  int fd_ = -1;
  std::string buf_;
  bool chunked_ = false;
};

}  // namespace fernwick::testing
