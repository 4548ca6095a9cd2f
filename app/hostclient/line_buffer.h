// HostLineBuffer: splits a byte stream into lines at line feeds, dropping
// one carriage return before each and every empty line. Bytes are held until
// their line feed arrives or finish is called; the owner bounds how much it
// feeds. A plain value: no locking.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fernwick::app::hostclient {

class HostLineBuffer {
 public:
  // Adds bytes; the complete lines they finish, in order, without line ends.
  std::vector<std::string> append(std::string_view bytes);
  // The unfinished last line (without one trailing carriage return), or
  // nothing when empty; the buffer is emptied.
  std::optional<std::string> finish();
  // The bytes after the last complete line.
  const std::string& buffer() const { return buffer_; }

 private:
  std::string buffer_;
};

}  // namespace fernwick::app::hostclient
