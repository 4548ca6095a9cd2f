// The clock and id sources of the served-folder storage, as values that
// tests replace: the current time in Unix milliseconds, the local zone's
// offset at an instant, and random hexadecimal ids.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace fernwick::served {

struct Clock {
  // Milliseconds since the Unix epoch.
  std::function<int64_t()> now_ms;
  // The local zone's offset east of UTC, in minutes, at an instant (ms).
  std::function<int(int64_t ms)> zone_offset_minutes;
};

// The system's clock and local zone.
const Clock& SystemClock();

// nbytes of the secure random source as lower-case hexadecimal.
std::string RandomHexId(size_t nbytes);

}  // namespace fernwick::served
