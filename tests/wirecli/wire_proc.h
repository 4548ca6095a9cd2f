// A program run by the wire tests (fernwick wire ..., the stand-in older
// app): both output streams read line by line as they come, waits for a
// line, and the exit code after a signal or the end.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lib/base/process.h"

namespace fernwick::testing {

class WireProc {
 public:
  static std::unique_ptr<WireProc> Start(std::vector<std::string> argv, std::map<std::string, std::string> env,
                                         const std::string& input = "");
  ~WireProc();

  // Waits until a line of standard output (out) or error contains text.
  std::optional<std::string> WaitOut(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(30));
  std::optional<std::string> WaitErr(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(30));
  // Waits until count lines of standard error contain text.
  bool WaitErrCount(const std::string& text, int count, std::chrono::seconds limit = std::chrono::seconds(30));
  std::vector<std::string> Out();
  std::vector<std::string> Err();
  // Sends sig and waits for the end: the exit code (-1 for a signal or a hang).
  int Stop(int sig);
  int Wait(std::chrono::seconds limit = std::chrono::seconds(30));

 private:
  WireProc() = default;
  std::optional<std::string> WaitLine(const std::vector<std::string>& lines, const std::string& text,
                                      std::chrono::seconds limit);
  base::Process proc_;
  std::thread out_reader_, err_reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> out_, err_;
};

// fernwick's own path.
std::string FernwickBin();

}  // namespace fernwick::testing
