#include "app/controls/request_queue.h"

#include <fmt/format.h>

#include <unordered_map>

namespace fernwick::app::controls {

namespace RequestQueue {

std::vector<model::WaitingItem> items(const model::HostSnapshot& snapshot) {
  std::vector<model::WaitingItem> out;
  for (const model::WaitingItem& w : snapshot.waiting)
    if (w.kind == model::WaitingItem::Kind::programRequest) out.push_back(w);
  return out;
}

std::optional<model::WaitingItem> next(std::string_view itemID, const model::HostSnapshot& snapshot) {
  for (const model::WaitingItem& w : snapshot.waiting)
    if (w.kind == model::WaitingItem::Kind::programRequest && w.id != itemID) return w;
  return std::nullopt;
}

std::pair<int64_t, int64_t> position(std::string_view itemID, const model::HostSnapshot& snapshot) {
  int64_t total = 0;
  std::optional<int64_t> at;
  for (const model::WaitingItem& w : snapshot.waiting) {
    if (w.kind != model::WaitingItem::Kind::programRequest) continue;
    if (!at && w.id == itemID) at = total;
    ++total;
  }
  return {at.value_or(0) + 1, total};
}

std::optional<std::string> counter(int64_t position, int64_t total) {
  if (total < 2) return std::nullopt;
  return fmt::format("{} of {}", position, total);
}

}  // namespace RequestQueue

namespace RequestAttention {

std::optional<model::ProgramRequest> raised(const model::HostSnapshot& before, const model::HostSnapshot& now) {
  std::unordered_map<std::string_view, int64_t> was;
  was.reserve(before.requests.size());
  for (const model::ProgramRequest& r : before.requests) was[r.id] = r.attention.value_or(0);
  for (const model::ProgramRequest& r : now.requests) {
    auto it = was.find(r.id);
    const int64_t previous = it == was.end() ? 0 : it->second;
    if (r.attention.value_or(0) > previous) return r;
  }
  return std::nullopt;
}

}  // namespace RequestAttention

}  // namespace fernwick::app::controls
