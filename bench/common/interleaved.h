// Two timed pieces of work run in turn, rep after rep, so that both meet the
// same machine load; the median and spread of each in milliseconds.
#pragma once

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/common/load.h"

namespace fernwick::bench {

struct Stats {
  double median, low, high;  // milliseconds
};

inline Stats Of(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.front(), ms.back()};
}

// The value at fraction p (0..1) of the sorted times.
inline double PercentileOf(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

template <typename A, typename B>
std::pair<Stats, Stats> Interleaved(A&& a, B&& b, int reps) {
  std::vector<double> ta, tb;
  auto time = [](auto&& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  };
  for (int i = 0; i < reps; ++i) {
    ta.push_back(time(a));
    tb.push_back(time(b));
  }
  return {Of(std::move(ta)), Of(std::move(tb))};
}

// Runs a and b in turn reps times, a first when a_first (else b), keeping
// their milliseconds in *ta and *tb. Each returns its own time, negative
// when it failed, which ends the turns with false.
template <typename A, typename B>
bool TakeTurns(int reps, bool a_first, A&& a, B&& b, std::vector<double>* ta, std::vector<double>* tb) {
  for (int i = 0; i < reps; ++i) {
    const double x = a_first ? a() : b();
    const double y = a_first ? b() : a();
    const double ma = a_first ? x : y, mb = a_first ? y : x;
    if (ma < 0 || mb < 0) return false;
    ta->push_back(ma);
    tb->push_back(mb);
  }
  return true;
}

}  // namespace fernwick::bench
