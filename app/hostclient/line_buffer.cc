#include "app/hostclient/line_buffer.h"

namespace fernwick::app::hostclient {
namespace {

std::string_view DropOneCR(std::string_view s) {
  if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  return s;
}

}  // namespace

std::vector<std::string> HostLineBuffer::append(std::string_view bytes) {
  std::vector<std::string> lines;
  // Only the new bytes can hold line feeds: the held ones had none.
  size_t scan = buffer_.size();
  buffer_.append(bytes);
  size_t start = 0;
  for (;;) {
    const size_t nl = buffer_.find('\n', scan);
    if (nl == std::string::npos) break;
    std::string_view line = DropOneCR(std::string_view(buffer_).substr(start, nl - start));
    if (!line.empty()) lines.emplace_back(line);
    start = scan = nl + 1;
  }
  buffer_.erase(0, start);
  return lines;
}

std::optional<std::string> HostLineBuffer::finish() {
  std::string rest(DropOneCR(buffer_));
  buffer_.clear();
  if (rest.empty()) return std::nullopt;
  return rest;
}

}  // namespace fernwick::app::hostclient
