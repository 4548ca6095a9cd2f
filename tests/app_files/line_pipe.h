// Lines read from a child's output as they come, of any length (a long
// line costs its length once), with a time limit per line.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace fernwick::testing {

class LinePipe {
 public:
  explicit LinePipe(int fd) : fd_(fd) {}
  // The next line without its line feed; none when nothing came within d
  // or the output ended.
  std::optional<std::string> Line(std::chrono::milliseconds d = std::chrono::seconds(30));

 private:
  int fd_;
  std::string buf_;
  size_t searched_ = 0;
  bool ended_ = false;
};

}  // namespace fernwick::testing
