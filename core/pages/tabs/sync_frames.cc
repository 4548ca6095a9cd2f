// The frames and names of the live-sync streams that need no site: resume
// ids, shared-stream entries and cursor frames.
#include "core/pages/tabs/sync_frames.h"

#include <charconv>

#include <fmt/format.h>

namespace fernwick::server {

bool ValidResumeID(std::string_view id) {
  if (id.empty() || id.size() > kMaxResumeID) return false;
  for (char c : id) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && c != '-' && c != '.' && c != '_' && c != '~') return false;
  }
  return true;
}

std::optional<SharedEntry> ParseSharedEntry(std::string_view value) {
  size_t first = value.find(':');
  if (first == std::string_view::npos) return std::nullopt;
  size_t second = value.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  SharedEntry e;
  e.lane = std::string(value.substr(0, first));
  if (e.lane != "live" && e.lane != "saved") return std::nullopt;
  std::string_view pos = value.substr(first + 1, second - first - 1);
  if (pos.starts_with('+')) pos.remove_prefix(1);
  int64_t n = 0;
  auto [end, ec] = std::from_chars(pos.data(), pos.data() + pos.size(), n);
  if (pos.empty() || ec != std::errc() || end != pos.data() + pos.size() || n < 0) return std::nullopt;
  e.position = n;
  e.page_url = std::string(value.substr(second + 1));
  return e;
}

std::string SharedCursorFrame(size_t sub, int64_t seq, bool resync) {
  return fmt::format("event: cursor\ndata: {{\"sub\":{},\"seq\":{}{}}}\n\n", sub, seq, resync ? ",\"resync\":true" : "");
}

std::string SharedNotFoundFrame(size_t sub) {
  return fmt::format("event: cursor\ndata: {{\"sub\":{},\"error\":\"not-found\"}}\n\n", sub);
}
}  // namespace fernwick::server
