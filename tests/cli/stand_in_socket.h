// A stand-in for a running core on the single-instance socket: it writes the
// banner, reads one command frame per connection and answers from a script.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fernwick::testing {

class StandInSocket {
 public:
  // The answer to the n-th line (from 0); none closes without answering.
  using Script = std::function<std::optional<std::string>(int n, const std::string& line)>;
  // Listens on path (a Unix-domain socket, replaced if present).
  StandInSocket(const std::string& path, Script script);
  ~StandInSocket();
  // The command lines received so far.
  std::vector<std::string> Lines();

 private:
  void Serve();
  int fd_ = -1;
  int stop_[2] = {-1, -1};
  Script script_;
  std::mutex mu_;
  std::vector<std::string> lines_;
  std::thread thread_;
};

}  // namespace fernwick::testing
