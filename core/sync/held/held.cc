#include "core/sync/held/held.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "lib/base/read_beneath.h"
#include "lib/base/strings.h"
#include "lib/base/time_format.h"
#include "lib/http/url.h"
#include "lib/json/reader.h"

namespace fernwick::syncheld {

namespace {

constexpr int kReads = 3;
constexpr std::chrono::milliseconds kRetry{15};
constexpr size_t kFileLimit = 64u << 20;

base::Result<std::string> StringMember(const json::Value& v, std::string_view key) {
  const json::Value* m = v.Find(key);
  if (m == nullptr || m->IsNull()) return std::string();
  if (!m->IsString()) return base::Fail(fmt::format("syncheld: \"{}\" is not a string", key));
  return m->string();
}

}  // namespace

base::Result<std::vector<Held>> ReadHeld(const std::string& folder, const std::string& file) {
  base::Result<std::string> text = base::Fail("syncheld: not read");
  for (int i = 0; i < kReads; i++) {
    if (i > 0) std::this_thread::sleep_for(kRetry);
    text = base::ReadFileBeneath(folder, file, kFileLimit);
    if (text) break;
    if (text.error().Is(base::kNotExist)) return std::vector<Held>{};
  }
  if (!text) return base::FailWrap(fmt::format("syncheld: {}", file), text.error());
  auto v = json::Read(*text);
  if (!v) return base::Fail(fmt::format("syncheld: {}: {}", file, v.error().message()));
  if (!v->IsObject()) return base::Fail(fmt::format("syncheld: {}: not a JSON object", file));
  std::vector<Held> out;
  for (const json::Member& m : v->object()) {
    if (!m.value.IsObject()) return base::Fail(fmt::format("syncheld: {}: {} is not an object", file, m.key));
    Held h;
    h.key = m.key;
    h.kind = TRY(StringMember(m.value, "kind"));
    h.path = TRY(StringMember(m.value, "path"));
    h.remote_copy = TRY(StringMember(m.value, "remoteCopy"));
    if (const json::Value* at = m.value.Find("detectedAt"); at && !at->IsNull()) {
      if (!at->IsNumber()) return base::Fail(fmt::format("syncheld: {}: detectedAt is not a number", file));
      h.detected_at = at->number().has_text() ? at->number().text() : fmt::format("{}", at->number().value());
    }
    out.push_back(std::move(h));
  }
  std::sort(out.begin(), out.end(), [](const Held& a, const Held& b) { return a.key < b.key; });
  return out;
}

std::string EventID(std::string_view session_id, const Held& h) {
  return fmt::format("{}:{}:{}", session_id, h.key, h.detected_at);
}

std::string SessionOf(std::string_view event_id) { return std::string(event_id.substr(0, event_id.find(':'))); }

std::string DetectedAtText(std::string_view ms) {
  int64_t n = 0;
  auto [end, ec] = std::from_chars(ms.data(), ms.data() + ms.size(), n);
  if (ms.empty() || ec != std::errc() || end != ms.data() + ms.size()) return "";
  return base::FormatLogStamp(base::SysTime(std::chrono::milliseconds(n)));
}

std::string EscapePathSegments(std::string_view path) {
  std::string out;
  size_t at = 0;
  for (;;) {
    const size_t slash = path.find('/', at);
    out += http::PathEscape(path.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at));
    if (slash == std::string_view::npos) return out;
    out.push_back('/');
    at = slash + 1;
  }
}

bool PlainFile(const std::string& folder, const std::string& rel) {
  auto st = base::StatBeneath(folder, rel);
  return st && S_ISREG(st->st_mode);
}

}  // namespace fernwick::syncheld
