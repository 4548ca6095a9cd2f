#include "core/agents/conversations/claude_source.h"

#include <optional>

#include "core/agents/conversations/probes.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/base/time_format.h"
#include "lib/json/reader.h"

namespace fernwick::sessions {
namespace {

namespace fp = base::filepath;

constexpr size_t kRecordLimit = 1 << 20;
constexpr size_t kTranscriptHead = 64 << 10;

struct Entry {
  int64_t pid = 0;
  std::string session_id, cwd, socket, name, status;
  int64_t started_at = 0, updated_at = 0;
  std::optional<json::Value> proc_start;
};

// A text member, or "" when absent or null; false when of another type.
bool Text(const json::Object& o, std::string_view key, std::string* out) {
  const json::Value* v = o.Find(key);
  if (v == nullptr || v->IsNull()) return true;
  if (!v->IsString()) return false;
  *out = v->string();
  return true;
}

bool Integer(const json::Object& o, std::string_view key, int64_t* out) {
  const json::Value* v = o.Find(key);
  if (v == nullptr || v->IsNull()) return true;
  auto n = v->AsInt();
  if (!n) return false;
  *out = *n;
  return true;
}

// One session record, or nothing when it cannot be read or decoded.
std::optional<Entry> ReadEntry(const std::string& path) {
  auto text = ReadPart(path, kRecordLimit, false);
  if (!text) return std::nullopt;
  auto v = json::Read(base::TrimSpace(*text));
  if (!v || !v->IsObject()) return std::nullopt;
  const json::Object& o = v->object();
  Entry e;
  if (!Integer(o, "pid", &e.pid) || !Text(o, "sessionId", &e.session_id) || !Text(o, "cwd", &e.cwd) ||
      !Integer(o, "startedAt", &e.started_at) || !Text(o, "messagingSocketPath", &e.socket) ||
      !Text(o, "name", &e.name) || !Text(o, "status", &e.status) || !Integer(o, "updatedAt", &e.updated_at)) {
    return std::nullopt;
  }
  if (const json::Value* p = o.Find("procStart")) e.proc_start = *p;
  return e;
}

// The record files of the sessions folder, in name order; an error when
// the folder exists but cannot be read.
base::Result<std::vector<std::string>> RecordFiles(const std::string& home) {
  std::string dir = fp::Join(home, ".claude", "sessions");
  auto entries = base::ListDir(dir);
  if (!entries) {
    if (entries.error().Is(base::kNotExist)) return std::vector<std::string>{};
    return base::Fail(base::Error::Wrap("sessions: claude sessions folder", entries.error()));
  }
  std::vector<std::string> out;
  for (const base::DirEntry& d : *entries) {
    if (d.is_dir || !base::HasSuffix(d.name, ".json")) continue;
    out.push_back(fp::Join(dir, d.name));
  }
  return out;
}

Session BuildSession(const std::string& home, const Entry& e) {
  Session s;
  s.kind = std::string(kClaude);
  s.id = e.session_id;
  s.name = e.name;
  s.cwd = e.cwd;
  s.pid = e.pid;
  s.live = true;
  s.busy = base::EqualFold(e.status, "busy") || base::EqualFold(e.status, "working");
  s.resumable = !ClaudeTranscript(home, e.session_id).empty();
  if (e.updated_at > 0) s.updated_at = base::FromUnixMillis(e.updated_at);
  return s;
}

int64_t StartOf(const Entry& e) { return ParseProcStart(e.proc_start ? &*e.proc_start : nullptr, e.started_at); }

}  // namespace

bool ClaudeSource::CheckPID(int64_t pid, int64_t start) const {
  return check_pid ? check_pid(pid, start) : PidMatches(pid, start);
}

bool ClaudeSource::Probe(const base::Context& ctx, const std::string& path) const {
  if (probe_socket) return probe_socket(ctx, path);
  return ProbeSocket(ctx, path, probe_timeout.count() > 0 ? probe_timeout : kProbeTimeout);
}

base::Result<std::vector<Session>> ClaudeSource::List(const base::Context& ctx) {
  std::vector<std::string> files = TRY(RecordFiles(home));
  std::vector<Session> out;
  for (const std::string& f : files) {
    TRY(ctx.Err());
    std::optional<Entry> e = ReadEntry(f);
    if (!e || !ValidUUID(e->session_id) || e->pid <= 0 || !ValidSocketPath(e->socket)) continue;
    if (!CheckPID(e->pid, StartOf(*e))) continue;
    if (!Probe(ctx, e->socket)) continue;
    Session s = BuildSession(home, *e);
    s.socket = e->socket;
    out.push_back(std::move(s));
  }
  SortSessions(out);
  return out;
}

std::pair<Session, bool> ClaudeSource::Get(const base::Context& ctx, const std::string& id) {
  if (!ValidUUID(id)) return {{}, false};
  std::vector<std::string> files = RecordFiles(home).value_or(std::vector<std::string>{});
  std::optional<Session> first;
  for (const std::string& f : files) {
    if (ctx.Done()) return {{}, false};
    std::optional<Entry> e = ReadEntry(f);
    if (!e || e->session_id != id || e->pid <= 0) continue;
    if (!CheckPID(e->pid, StartOf(*e))) continue;
    Session s = BuildSession(home, *e);
    if (ValidSocketPath(e->socket) && Probe(ctx, e->socket)) {
      s.socket = e->socket;
      return {s, true};
    }
    if (!first) first = std::move(s);
  }
  if (first) return {*first, true};
  std::string transcript = ClaudeTranscript(home, id);
  if (transcript.empty()) return {{}, false};
  Session s;
  s.kind = std::string(kClaude);
  s.id = id;
  s.cwd = ReadTranscriptCwd(transcript);
  s.resumable = true;
  return {s, true};
}

std::string ClaudeTranscript(const std::string& home, const std::string& id) {
  if (!ValidUUID(id)) return {};
  std::string projects = fp::Join(home, ".claude", "projects");
  auto entries = base::ListDir(projects);
  if (!entries) return {};
  for (const base::DirEntry& d : *entries) {
    std::string candidate = fp::Join(projects, d.name, id + ".jsonl");
    if (base::Exists(candidate)) return candidate;
  }
  return {};
}

std::string ReadTranscriptCwd(const std::string& path) {
  auto head = ReadPart(path, kTranscriptHead, false);
  if (!head) return {};
  for (const std::string& raw : base::Split(*head, "\n")) {
    std::string line = base::TrimSpace(raw);
    if (line.empty()) continue;
    auto v = json::Read(line);
    if (!v || !v->IsObject()) continue;
    const json::Value* cwd = v->object().Find("cwd");
    if (cwd != nullptr && cwd->IsString() && base::HasPrefix(cwd->string(), "/")) return cwd->string();
  }
  return {};
}

}  // namespace fernwick::sessions
