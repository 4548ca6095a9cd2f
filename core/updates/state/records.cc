#include "core/updates/state/records.h"

#include <thread>

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/time_format.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::update {
namespace fp = base::filepath;
namespace {

using namespace std::chrono_literals;
constexpr int kRenameAttempts = 21;
constexpr auto kRenamePause = 25ms;

}  // namespace

base::Result<bool> ReadJSON(const std::string& path, json::Value* out) {
  auto bytes = base::ReadFile(path);
  if (!bytes) {
    if (bytes.error().Is(base::kNotExist)) return false;
    return std::unexpected(bytes.error());
  }
  auto v = json::Read(*bytes);
  if (!v) return base::Fail(fp::Base(path) + ": " + v.error().message());
  *out = std::move(*v);
  return true;
}

base::Status WriteJSONAtomic(const std::string& path, const json::Value& v) {
  auto bytes = TRY(json::Write(v, json::GoIndentOptions()));
  std::string dir = fp::Dir(path);
  auto tmp = TRY(base::CreateTempFile(dir, "." + fp::Base(path) + ".", "", 0600));
  base::WriteOptions o;
  o.mode = 0600;
  // The bytes go to the temporary name first (synced there), and only the
  // rename is retried: a held target never sees a half-written record.
  if (auto st = base::WriteFileAtomic(tmp, bytes, o); !st) {
    (void)base::Remove(tmp);
    return st;
  }
  base::Status last = base::Ok();
  for (int i = 0; i < kRenameAttempts; i++) {
    if (i > 0) std::this_thread::sleep_for(kRenamePause);
    last = base::Rename(tmp, path);
    if (last) return last;
  }
  (void)base::Remove(tmp);
  return last;
}

std::string RecordTime(std::chrono::system_clock::time_point t) { return base::FormatRFC3339Nano(t); }

std::string SpanText(std::chrono::milliseconds d) {
  int64_t ms = d.count();
  if (ms == 0) return "0s";
  std::string sign = ms < 0 ? "-" : "";
  if (ms < 0) ms = -ms;
  if (ms < 1000) return sign + fmt::format("{}ms", ms);
  int64_t h = ms / 3600000, m = ms / 60000 % 60, s = ms / 1000 % 60, frac = ms % 1000;
  std::string sec = std::to_string(s);
  if (frac) {
    std::string f = fmt::format("{:03}", frac);
    while (f.back() == '0') f.pop_back();
    sec += "." + f;
  }
  if (h) return sign + fmt::format("{}h{}m{}s", h, m, sec);
  if (m) return sign + fmt::format("{}m{}s", m, sec);
  return sign + sec + "s";
}

std::string TextOf(const json::Value& v, std::string_view key) {
  const json::Value* m = v.IsObject() ? v.Find(key) : nullptr;
  return m && m->IsString() ? m->string() : "";
}

int64_t IntOf(const json::Value& v, std::string_view key) {
  const json::Value* m = v.IsObject() ? v.Find(key) : nullptr;
  return m && m->IsNumber() ? m->AsInt().value_or(0) : 0;
}

}  // namespace fernwick::update
