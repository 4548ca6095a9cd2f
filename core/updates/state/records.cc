#include "core/updates/state/records.h"

#include <thread>

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/stream_file.h"
#include "lib/base/strings.h"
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

base::Status WriteJSONAtomic(const std::string& path, const json::Value& v, Durability durability) {
  auto bytes = TRY(json::Write(v, json::GoIndentOptions()));
  std::string dir = fp::Dir(path);
  std::string prefix = "." + fp::Base(path) + ".";
  // A record has one writer at a time: what its earlier writes left when
  // they were killed midway goes first.
  if (auto list = base::ListDir(dir)) {
    for (const auto& e : *list) {
      if (base::HasPrefix(e.name, prefix) && !e.is_dir) (void)base::Remove(fp::Join(dir, e.name));
    }
  }
  auto tmp = TRY(base::NewFile::CreateTemp(dir, prefix, 0600));
  TRY(tmp.Write(bytes));
  if (durability == Durability::Synced) TRY(tmp.Sync());
  TRY(tmp.Close());
  base::Status last = base::Ok();
  for (int i = 0; i < kRenameAttempts; i++) {
    if (i > 0) std::this_thread::sleep_for(kRenamePause);
    last = tmp.MoveTo(path);
    if (last) return last;
  }
  return last;  // the temporary file goes with tmp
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
