// The machine's load, printed beside every benchmark figure.
#pragma once

#include <fstream>
#include <string>

namespace fernwick::bench {

// The three load averages of /proc/loadavg ("1.02 0.87 0.65"); "?" when it
// cannot be read.
inline std::string LoadAverages() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  if (!(in >> one >> five >> fifteen)) return "?";
  return one + " " + five + " " + fifteen;
}

}  // namespace fernwick::bench
