#include "lib/http/sse.h"

namespace http {
namespace {

std::string OneLine(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != '\n' && c != '\r') out.push_back(c);
  return out;
}

}  // namespace

std::string FormatEvent(const Event& e) {
  std::string out;
  if (!e.id.empty()) out += "id: " + OneLine(e.id) + "\n";
  if (!e.event.empty()) out += "event: " + OneLine(e.event) + "\n";
  // Every line of the data is a data field; CRLF, CR and LF all end a line.
  std::string_view d = e.data;
  for (;;) {
    size_t br = d.find_first_of("\r\n");
    out += "data: ";
    out += d.substr(0, br);
    out += "\n";
    if (br == std::string_view::npos) break;
    d.remove_prefix(br + ((d[br] == '\r' && br + 1 < d.size() && d[br + 1] == '\n') ? 2 : 1));
  }
  if (e.retry_ms) out += fmt::format("retry: {}\n", *e.retry_ms);
  out += "\n";
  return out;
}

base::Status EventStream::Start() {
  w_.header().Set("Content-Type", "text/event-stream");
  w_.header().Set("Cache-Control", "no-cache");
  w_.WriteHeader(200);
  return w_.Flush();
}

base::Status EventStream::Comment(std::string_view text) { return WriteFrame(": " + OneLine(text) + "\n\n"); }

base::Status EventStream::Retry(std::chrono::milliseconds delay) {
  return WriteFrame(fmt::format("retry: {}\n\n", delay.count()));
}

base::Status EventStream::WriteFrame(std::string_view frame) {
  if (timeout_.count() > 0) TRY(w_.SetWriteDeadline(std::chrono::steady_clock::now() + timeout_));
  TRY(w_.Write(frame));
  return w_.Flush();
}

}  // namespace http
