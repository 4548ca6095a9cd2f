#include "bench/headless/cpu_use.h"

#include <time.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fernwick::bench {

double ThreadCpuUs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

double TreeCpuUs(pid_t pid) {
  double us = 0;
  std::error_code ec;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream stat(task.path() / "schedstat");
    double ns = 0;
    if (stat >> ns) us += ns / 1e3;
    std::ifstream children(task.path() / "children");
    pid_t child;
    while (children >> child) us += TreeCpuUs(child);
  }
  return us;
}

}  // namespace fernwick::bench
