#include "lib/json/key_order.h"

#include <algorithm>
#include <cstdint>

namespace json {
namespace {

// The numeric value of an array-index key. REQUIRES: IsArrayIndex(key).
uint32_t IndexValue(std::string_view key) {
  uint64_t v = 0;
  for (char c : key) v = v * 10 + static_cast<uint64_t>(c - '0');
  return static_cast<uint32_t>(v);
}

}  // namespace

bool IsArrayIndex(std::string_view key) {
  if (key.empty() || key.size() > 10) return false;
  if (key.size() > 1 && key[0] == '0') return false;
  uint64_t v = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v < 4294967295ULL;
}

std::vector<size_t> ScriptKeyOrder(const Object& o) {
  const auto& ms = o.members();
  std::vector<size_t> order;
  order.reserve(ms.size());
  std::vector<std::pair<uint32_t, size_t>> index_keys;
  for (size_t i = 0; i < ms.size(); i++) {
    if (IsArrayIndex(ms[i].key)) index_keys.emplace_back(IndexValue(ms[i].key), i);
  }
  if (index_keys.empty()) {
    for (size_t i = 0; i < ms.size(); i++) order.push_back(i);
    return order;
  }
  std::sort(index_keys.begin(), index_keys.end());
  for (const auto& [v, i] : index_keys) order.push_back(i);
  for (size_t i = 0; i < ms.size(); i++) {
    if (!IsArrayIndex(ms[i].key)) order.push_back(i);
  }
  return order;
}

std::vector<size_t> SortedKeyOrder(const Object& o) {
  const auto& ms = o.members();
  std::vector<size_t> order(ms.size());
  for (size_t i = 0; i < ms.size(); i++) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return ms[a].key < ms[b].key; });
  return order;
}

}  // namespace json
