#include "core/data/commit_record/ids.h"

#include "lib/base/random_bytes.h"

namespace fernwick::commitrecord {
namespace {

constexpr size_t kStartBytes = 5;  // 40 bits: starts in [0, 2^40 - 1]

int64_t RandomStart() {
  std::string b = base::RandomBytes(kStartBytes);
  int64_t v = 0;
  for (unsigned char c : b) v = (v << 8) | c;
  return v;
}

}  // namespace

int64_t RandomIDs::Next(std::string_view name) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = counters_.find(std::string(name));
  if (it == counters_.end()) it = counters_.emplace(std::string(name), RandomStart()).first;
  return ++it->second;
}

IDs& ProcessIDs() {
  static RandomIDs* ids = new RandomIDs();
  return *ids;
}

}  // namespace fernwick::commitrecord
