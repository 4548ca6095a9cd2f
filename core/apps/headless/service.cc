#include "core/apps/headless/service.h"

#include <chrono>

namespace fernwick::svcrun {

using namespace std::chrono_literals;

base::Error ServiceError(std::string_view code, std::string_view message) {
  return base::Error(std::string(message.empty() ? code : message), code);
}

Config WithDefaults(Config c) {
  if (c.max_concurrent_per_service <= 0) c.max_concurrent_per_service = 8;
  if (c.max_power_calls_per_service <= 0) c.max_power_calls_per_service = 64;
  if (c.max_reply_bytes <= 0) c.max_reply_bytes = 16 * 1024 * 1024;
  if (c.default_idle_timeout <= Duration::zero()) c.default_idle_timeout = 120s;
  if (c.crash_window <= Duration::zero()) c.crash_window = 60s;
  if (c.max_crashes <= 0) c.max_crashes = 3;
  if (c.backoff_base <= Duration::zero()) c.backoff_base = 500ms;
  if (c.start_timeout <= Duration::zero()) c.start_timeout = 20s;
  c.limits = WithDefaults(c.limits);
  return c;
}

RuntimeLimits WithDefaults(RuntimeLimits l) {
  if (l.memory_bytes <= 0) l.memory_bytes = int64_t{2} << 30;
  if (l.open_files <= 0) l.open_files = 256;
  return l;
}

}  // namespace fernwick::svcrun
