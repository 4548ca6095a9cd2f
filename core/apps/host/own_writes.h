// The core's own recent writes of app documents, so that a document watch
// can tell their echo from an edit by someone else: per canonical path the
// digest of the bytes last written and when. A record counts for
// kOwnWriteEcho; a newer one for the path replaces it. At most
// kMaxOwnWrites paths are held: lapsed records go first, then the oldest.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace fernwick::appshost {

inline constexpr std::chrono::seconds kOwnWriteEcho{3};

class OwnWrites {
 public:
  using Clock = std::chrono::steady_clock;
  // Remembers that these bytes are about to be, or were just, written.
  void Record(const std::string& path, std::string_view bytes, Clock::time_point now = Clock::now());
  void Clear(const std::string& path);
  // Forgets the record only when it was made for exactly these bytes.
  void ClearIf(const std::string& path, std::string_view bytes);
  // Whether the bytes are those of a record younger than kOwnWriteEcho; an
  // older record goes.
  bool Is(const std::string& path, std::string_view bytes, Clock::time_point now = Clock::now());

  static constexpr size_t kMaxOwnWrites = 1024;

 private:
  struct Echo {
    std::string sum;
    Clock::time_point at;
  };
  void MakeRoomLocked(Clock::time_point now);
  std::mutex mu_;
  std::map<std::string, Echo> echoes_;  // guarded by mu_
};

}  // namespace fernwick::appshost
