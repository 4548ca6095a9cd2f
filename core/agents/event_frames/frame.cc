#include "core/agents/event_frames/frame.h"

#include <charconv>
#include <chrono>

#include <fmt/format.h>

#include "lib/base/strings.h"
#include "lib/http/request.h"
#include "lib/http/response.h"
#include "lib/json/writer.h"

namespace fernwick::sse {

std::string FrameJSON(int64_t seq, std::string_view compact_json) {
  if (compact_json.empty()) return {};
  std::string out = fmt::format("id: {}\ndata: ", seq);
  out.reserve(out.size() + compact_json.size() + 2);
  out.append(compact_json);
  out.append("\n\n");
  return out;
}

std::string Frame(int64_t seq, const json::Value& value) {
  auto text = json::Write(value, json::GoNoHtmlOptions());
  if (!text) return {};
  return FrameJSON(seq, *text);
}

std::string CursorFrame(int64_t seq, bool resync) {
  return fmt::format("event: cursor\nid: {}\ndata: {{\"seq\":{}{}}}\n\n", seq, seq, resync ? ",\"resync\":true" : "");
}

int64_t ParseLastEventID(const http::Request& r) {
  std::string raw = r.header.Get("Last-Event-ID");
  if (raw.empty()) raw = r.QueryValue("lastEventId");
  std::string v = base::TrimSpace(raw);
  if (!v.empty() && v[0] == '+') v.erase(0, 1);
  if (v.empty() || v[0] == '+' || v[0] == '-') return 0;
  int64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size() || n < 0) return 0;
  return n;
}

bool Write(http::ResponseWriter& w, std::string_view frame) {
  if (!w.SetWriteDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(2))) return false;
  if (!w.Write(frame)) return false;
  return static_cast<bool>(w.Flush());
}

}  // namespace fernwick::sse
