#include "lib/base/std_log.h"

#include <chrono>
#include <cstdio>

#include <fmt/format.h>

#include "lib/base/time_format.h"

namespace base {

void StdLog(std::string_view text) {
  fmt::print(stderr, "{} {}\n", FormatLocal(std::chrono::system_clock::now(), "%Y/%m/%d %H:%M:%S"), text);
}

}  // namespace base
