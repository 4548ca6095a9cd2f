#include "core/agents/conversations/agy_source.h"

#include "core/agents/conversations/probes.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/base/time_format.h"
#include "lib/json/reader.h"

namespace fernwick::sessions {
namespace {

namespace fp = base::filepath;

constexpr size_t kHistoryTail = 512 << 10;
constexpr size_t kTitleHead = 64 << 10;
constexpr size_t kTitleRunes = 80;
constexpr int64_t kMillisAbove = 1'000'000'000'000;

// A history timestamp: RFC 3339 text or seconds (milliseconds above 10^12).
std::chrono::system_clock::time_point AgyTime(const json::Value* v) {
  if (v == nullptr || v->IsNull()) return {};
  if (v->IsString()) {
    auto t = base::ParseRFC3339(base::TrimSpace(v->string()));
    return t ? *t : std::chrono::system_clock::time_point{};
  }
  if (!v->IsNumber()) return {};
  double d = v->number().value();
  if (!(d > 0)) return {};
  int64_t n = static_cast<int64_t>(d);
  return n > kMillisAbove ? base::FromUnixMillis(n) : base::FromUnixSeconds(n);
}

Session Build(const std::string& data_dir, const std::string& id, const std::map<std::string, AgyHistoryEntry>& history,
              bool live) {
  Session s;
  s.kind = std::string(kAgy);
  s.id = id;
  s.live = live;
  s.resumable = AgyResumable(data_dir, id);
  auto h = history.find(id);
  if (h != history.end()) {
    s.cwd = h->second.workspace;
    s.updated_at = h->second.at;
  }
  s.name = ReadAgyTitle(data_dir, id);
  if (s.name.empty() && h != history.end()) s.name = h->second.display;
  if (s.name.empty()) s.name = id.substr(0, 8);
  return s;
}

}  // namespace

std::string AgyDataDir(const std::string& home) { return fp::Join(home, ".gemini", "antigravity-cli"); }

std::string AgyPresenceFile(const std::string& home, const std::string& id) {
  return fp::Join(AgyDataDir(home), "presence", id + ".lock");
}

bool AgyResumable(const std::string& data_dir, const std::string& id) {
  return ValidUUID(id) && base::IsDir(fp::Join(data_dir, "brain", id));
}

std::map<std::string, AgyHistoryEntry> ReadAgyHistoryTail(const std::string& data_dir) {
  std::map<std::string, AgyHistoryEntry> out;
  std::string path = fp::Join(data_dir, "history.jsonl");
  auto size = base::Stat(path);
  if (!size) return out;
  std::optional<std::string> text = ReadPart(path, kHistoryTail, true);
  if (!text) return out;
  std::string_view view = *text;
  if (size->size > static_cast<int64_t>(kHistoryTail)) {
    size_t nl = view.find('\n');
    view = nl == std::string_view::npos ? std::string_view() : view.substr(nl + 1);
  }
  for (const std::string& raw : base::Split(view, "\n")) {
    std::string line = base::TrimSpace(raw);
    if (line.empty()) continue;
    auto v = json::Read(line);
    if (!v || !v->IsObject()) continue;
    const json::Object& o = v->object();
    AgyHistoryEntry e;
    bool ok = true;
    for (auto [key, field] : {std::pair{"conversationId", &e.id}, {"workspace", &e.workspace}, {"display", &e.display}}) {
      const json::Value* f = o.Find(key);
      if (f == nullptr || f->IsNull()) continue;
      if (!f->IsString()) ok = false; else *field = f->string();
    }
    const json::Value* ts = o.Find("timestamp");
    if (ts != nullptr && !ts->IsNull() && !ts->IsString() && !ts->IsNumber()) ok = false;
    if (!ok || !ValidUUID(e.id)) continue;
    e.at = AgyTime(ts);
    auto it = out.find(e.id);
    if (it != out.end() && it->second.at > e.at) continue;
    out[e.id] = std::move(e);
  }
  return out;
}

std::string ReadAgyTitle(const std::string& data_dir, const std::string& id) {
  std::optional<std::string> text = ReadPart(fp::Join(data_dir, "annotations", id + ".pbtxt"), kTitleHead, false);
  if (!text) return {};
  constexpr std::string_view kOpen = "title:\"";
  size_t at = text->find(kOpen);
  if (at == std::string::npos) return {};
  std::string title;
  for (size_t i = at + kOpen.size(); i < text->size(); ++i) {
    char c = (*text)[i];
    if (c == '\\') {
      if (i + 1 < text->size()) title.push_back((*text)[++i]);
      continue;
    }
    if (c == '"') break;
    title.push_back(c);
  }
  return ClampRunes(base::TrimSpace(title), kTitleRunes);
}

bool AgySource::Locked(const std::string& path) const { return is_locked ? is_locked(path) : IsPresenceLocked(path); }

base::Result<std::vector<Session>> AgySource::List(const base::Context& ctx) {
  std::string data = AgyDataDir(home);
  std::map<std::string, AgyHistoryEntry> history = ReadAgyHistoryTail(data);
  std::string dir = fp::Join(data, "presence");
  auto entries = base::ListDir(dir);
  if (!entries) {
    if (entries.error().Is(base::kNotExist)) return std::vector<Session>{};
    return base::Fail(base::Error::Wrap("sessions: agy presence folder", entries.error()));
  }
  std::vector<Session> out;
  for (const base::DirEntry& d : *entries) {
    TRY(ctx.Err());
    if (d.is_dir || !base::HasSuffix(d.name, ".lock")) continue;
    std::string id = d.name.substr(0, d.name.size() - 5);
    if (!ValidUUID(id) || !Locked(fp::Join(dir, d.name))) continue;
    out.push_back(Build(data, id, history, true));
  }
  SortSessions(out);
  return out;
}

std::pair<Session, bool> AgySource::Get(const base::Context&, const std::string& id) {
  if (!ValidUUID(id)) return {{}, false};
  std::string data = AgyDataDir(home);
  bool live = Locked(AgyPresenceFile(home, id));
  if (!live && !AgyResumable(data, id)) return {{}, false};
  return {Build(data, id, ReadAgyHistoryTail(data), live), true};
}

}  // namespace fernwick::sessions
