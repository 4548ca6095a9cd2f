#include "core/updates/feed/version.h"

#include <cstdint>
#include <vector>

namespace fernwick::update {
namespace {

std::vector<std::string_view> Split(std::string_view v) {
  std::vector<std::string_view> out;
  for (;;) {
    size_t dot = v.find('.');
    out.push_back(v.substr(0, dot));
    if (dot == std::string_view::npos) return out;
    v.remove_prefix(dot + 1);
  }
}

// A part as a number; an unreadable one counts 0 (as one too large does).
uint64_t Number(std::string_view p) {
  uint64_t n = 0;
  for (char c : p) {
    if (c < '0' || c > '9' || n > UINT64_MAX / 10 - 10) return 0;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}

}  // namespace

bool IsStrictVersion(std::string_view v) {
  auto parts = Split(v);
  if (parts.size() != 3) return false;
  for (std::string_view p : parts) {
    if (p.empty()) return false;
    for (char c : p) {
      if (c < '0' || c > '9') return false;
    }
  }
  return true;
}

int CompareVersions(std::string_view a, std::string_view b) {
  auto pa = Split(a), pb = Split(b);
  for (size_t i = 0; i < std::max(pa.size(), pb.size()); i++) {
    uint64_t x = i < pa.size() ? Number(pa[i]) : 0, y = i < pb.size() ? Number(pb[i]) : 0;
    if (x != y) return x > y ? 1 : -1;
  }
  return 0;
}

}  // namespace fernwick::update
