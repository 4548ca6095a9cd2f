// What the two history-paging benches share: their flags (--versions,
// --per-page, --runs), a fatal stop that names the bench, and the timing
// helpers.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace paging_bench {

using Clock = std::chrono::steady_clock;

struct Flags {
  int count = 6000, per_page = 20, runs = 5;
};

inline Flags ParseFlags(int argc, char** argv) {
  Flags f;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--versions") f.count = std::max(1, std::atoi(argv[i + 1]));
    if (flag == "--per-page") f.per_page = std::max(1, std::atoi(argv[i + 1]));
    if (flag == "--runs") f.runs = std::max(1, std::atoi(argv[i + 1]));
  }
  return f;
}

[[noreturn]] inline void Die(const char* bench, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", bench, what.c_str());
  std::exit(1);
}

inline double Ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The machine's 1-minute load, printed beside the figures.
inline double Load() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

}  // namespace paging_bench
