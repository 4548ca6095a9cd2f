#include "bench/services/cpu_tree.h"

#include <time.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fernwick::bench {

double ProcessCpuUs(pid_t pid) {
  clockid_t clock;
  timespec ts{};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &ts) != 0) return 0;
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

namespace {

// The processes right below pid (each of its threads' children).
std::vector<pid_t> Children(pid_t pid) {
  std::vector<pid_t> out;
  std::error_code ec;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream children(task.path() / "children");
    for (pid_t child; children >> child;) out.push_back(child);
  }
  return out;
}

}  // namespace

double TreeCpuUs(pid_t pid) {
  double us = ProcessCpuUs(pid);
  for (const pid_t child : Children(pid)) us += TreeCpuUs(child);
  return us;
}

pid_t ChildNamed(pid_t pid, const char* comm) {
  for (const pid_t child : Children(pid)) {
    std::string name;
    std::getline(std::ifstream("/proc/" + std::to_string(child) + "/comm"), name);
    if (name == comm) return child;
  }
  return 0;
}

}  // namespace fernwick::bench
