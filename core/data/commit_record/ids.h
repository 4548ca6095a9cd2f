// The id source of folds: named counters that give fresh numbers.
//
// A fold asks "nonce" for the nonce of a new generation and "commits" for a
// new commit id. RandomIDs starts each counter at a secure random value in
// [0, 2^40) and counts up by one from there, so ids of one process never
// repeat and ids of different processes are unlikely to meet. The core keeps
// one RandomIDs for the whole process.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace fernwick::commitrecord {

// The counter names a fold uses.
inline constexpr std::string_view kNonceCounter = "nonce";
inline constexpr std::string_view kCommitCounter = "commits";

// A source of numbers by counter name.
class IDs {
 public:
  virtual ~IDs() = default;
  // The next number of the named counter.
  virtual int64_t Next(std::string_view name) = 0;
};

// Counters that start at a random value and count up; safe from any thread.
class RandomIDs : public IDs {
 public:
  // The first number of a name is its random start plus one, each later one
  // one more than the last.
  int64_t Next(std::string_view name) override;

 private:
  std::mutex mu_;
  std::unordered_map<std::string, int64_t> counters_;  // guarded by mu_
};

// The one id source of every fold the process makes (never freed).
IDs& ProcessIDs();

}  // namespace fernwick::commitrecord
