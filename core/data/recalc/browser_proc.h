// BrowserProc: one headless browser started with its DevTools protocol on a
// private pipe pair, and everything needed to end it.
//
// The browser reads commands on its descriptor 3 and writes answers and
// events on its descriptor 4; standard input and output are the null
// device; its error output is kept up to 8192 bytes (the rest is read and
// dropped, so the browser never blocks on it). It starts in a process group
// of its own, which Kill ends whole.
#pragma once

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "lib/base/error.h"
#include "lib/base/process.h"

namespace fernwick::recalc {

// A byte buffer that keeps at most max bytes and never fails a write.
class LimitedBuffer {
 public:
  explicit LimitedBuffer(size_t max) : max_(max) {}
  // Keeps what still fits; always takes the whole input.
  size_t Write(std::string_view data);
  std::string String() const;

 private:
  mutable std::mutex mu_;
  const size_t max_;
  std::string kept_;
};

inline constexpr size_t kStderrLimit = 8192;

class BrowserProc {
 public:
  // Starts exe with args. Errors: "cdp pipe 3: ...", "cdp pipe 4: ...",
  // "start browser: ...".
  static base::Result<std::unique_ptr<BrowserProc>> Start(const std::string& exe, const std::vector<std::string>& args);
  // Kill.
  ~BrowserProc();
  BrowserProc(const BrowserProc&) = delete;
  BrowserProc& operator=(const BrowserProc&) = delete;

  // Our ends of the protocol pipe, handed to the caller (who closes them):
  // first the read end (the browser's output), then the write end.
  std::pair<int, int> TakePipes();
  int pid() const { return proc_.pid(); }
  // The error output kept so far.
  std::string StderrText() const { return stderr_.String(); }
  // Kills the whole process group and reaps the browser (waiting at most 2
  // seconds for it), then stops reading its error output. Runs once.
  void Kill();

 private:
  BrowserProc() = default;
  void DrainStderr();

  base::Process proc_;
  int from_ = -1, to_ = -1;
  int wake_ = -1;
  LimitedBuffer stderr_{kStderrLimit};
  std::future<void> drained_;  // ready once the error output ended
  std::thread drain_;
  std::once_flag kill_once_;
};

}  // namespace fernwick::recalc
