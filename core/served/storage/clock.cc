#include "core/served/storage/clock.h"

#include <time.h>

#include <chrono>

#include "lib/base/encoding.h"

namespace fernwick::served {

const Clock& SystemClock() {
  static const Clock clock{
      [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
      },
      [](int64_t ms) {
        const time_t secs = static_cast<time_t>(ms / 1000);
        struct tm local {};
        if (!::localtime_r(&secs, &local)) return 0;
        return static_cast<int>(local.tm_gmtoff / 60);
      }};
  return clock;
}

std::string RandomHexId(size_t nbytes) { return base::RandomHex(nbytes); }

}  // namespace fernwick::served
