#include "core/program/sync/conflicts.h"

#include <map>
#include <set>
#include <unordered_map>

#include "core/program/sync/notices.h"
#include "core/program/sync/state.h"
#include "core/shell/planner/snapshot.h"
#include "core/shell/planner/tables.h"
#include "core/shell/state/core_state.h"
#include "lib/base/filepath.h"

namespace fernwick::hostsync {

namespace fp = base::filepath;
using hoststate::App;

namespace {

appcore::EventFact EventOf(const config::SyncSession& session, const syncheld::Held& h) {
  return appcore::EventFact{.id = syncheld::EventID(session.ID, h),
                            .kind = "conflict",
                            .subject_id = session.RootID,
                            .name = h.path,
                            .detail = h.kind};
}

// The sessions of the record, copied under mu; none when it does not load.
std::optional<std::vector<config::SyncSession>> Sessions(App& a) {
  State& s = Of(a);
  std::lock_guard lk(s.mu);
  auto rec = RecordLocked(a);
  if (!rec) return std::nullopt;
  return (*rec)->SyncSessions;
}

// The session's held conflicts, read beneath the service's sync-meta folder.
base::Result<std::vector<syncheld::Held>> ReadSessionHeld(App& a, const config::SyncSession& session) {
  return syncheld::ReadHeld(SyncMetaDir(a), fp::Join(ConflictsMetaRel(session), "conflicts.json"));
}

}  // namespace

std::string SyncMetaDir(App& a) { return fp::Join(a.rt->config_dir, "service", "sync-meta"); }

std::string ConflictsMetaRel(const config::SyncSession& session) {
  if (session.LegacyMetaDir && !session.LegacyMetaDir->empty()) return *session.LegacyMetaDir;
  return "v2/" + session.ID;
}

void LoadSyncAtStart(App& a) {
  State& s = Of(a);
  {
    std::lock_guard lk(s.mu);
    if (auto rec = RecordLocked(a); !rec) {
      a.Logf("sync.json could not be read: {}", rec.error().message());
      return;
    }
  }
  ReadHeldConflicts(a);
}

void ReadHeldConflicts(App& a) {
  auto sessions = Sessions(a);
  if (!sessions) return;
  struct Read {
    std::vector<appcore::EventFact> events;
    std::optional<base::Error> error;
  };
  std::map<std::string, Read> reads;
  for (const config::SyncSession& session : *sessions) {
    Read r;
    auto held = ReadSessionHeld(a, session);
    if (held) {
      for (const syncheld::Held& h : *held) r.events.push_back(EventOf(session, h));
    } else {
      r.error = held.error();
    }
    reads[session.ID] = std::move(r);
  }
  std::vector<appcore::EventFact> fresh;
  State& s = Of(a);
  {
    std::lock_guard lk(s.mu);
    std::set<std::string> old_ids;
    for (const auto& [id, events] : s.conflicts) {
      for (const appcore::EventFact& e : events) old_ids.insert(e.id);
    }
    std::map<std::string, std::vector<appcore::EventFact>> next;
    std::set<std::string> bad;
    for (auto& [id, r] : reads) {
      if (r.error) {
        if (auto it = s.conflicts.find(id); it != s.conflicts.end()) next[id] = it->second;
        bad.insert(id);
        if (!s.bad_logged.contains(id)) {
          a.Logf("The held conflicts of sync session {} did not read; keeping the last list: {}", id,
                 r.error->message());
        }
        continue;
      }
      next[id] = std::move(r.events);
    }
    for (const auto& [id, events] : next) {
      for (const appcore::EventFact& e : events) {
        if (!old_ids.contains(e.id)) fresh.push_back(e);
      }
    }
    s.conflicts = std::move(next);
    s.bad_logged = std::move(bad);
  }
  for (const appcore::EventFact& e : fresh) {
    shellapi::Notice n;
    n.kind = "conflict";
    n.id = e.id;
    n.folder_id = e.subject_id;
    n.name = e.name;
    n.detail = e.detail;
    Notice(a, std::move(n));
  }
}

std::vector<HeldEntry> HeldEntries(App& a) {
  std::vector<HeldEntry> out;
  auto sessions = Sessions(a);
  if (!sessions) return out;
  for (const config::SyncSession& session : *sessions) {
    auto held = ReadSessionHeld(a, session);
    if (!held) continue;
    for (syncheld::Held& h : *held) out.push_back({session, std::move(h)});
  }
  return out;
}

std::optional<std::string> HeldCopyFor(App& a, const std::string& root_id, const std::string& rel) {
  for (const HeldEntry& e : HeldEntries(a)) {
    if (e.session.RootID == root_id && e.record.path == rel && !e.record.remote_copy.empty()) {
      return e.record.remote_copy;
    }
  }
  return std::nullopt;
}

json::Value DashboardConflicts(App& a) {
  json::Value out = json::Value::MakeArray();
  if (!a.rt->core) return out;
  const appcore::Snapshot snap = a.rt->core->Built();
  if (!snap.sync.connected) return out;
  std::unordered_map<std::string, const appcore::SnapshotFolder*> folders;
  for (const appcore::SnapshotFolder& f : snap.folders) folders[f.id] = &f;
  const appcore::SnapshotFolder none;
  for (const HeldEntry& e : HeldEntries(a)) {
    auto it = folders.find(e.session.RootID);
    const appcore::SnapshotFolder& folder = it == folders.end() ? none : *it->second;
    json::Value keep = json::Value::MakeArray();
    for (std::string_view k : appcore::ConflictChoices(e.record.kind)) keep.array().push_back(k);
    json::Value mine, theirs;  // null unless linked
    if (!folder.url.empty() && !folder.path.empty()) {
      std::string base = folder.url;
      if (base.ends_with('/')) base.pop_back();
      base.push_back('/');
      const std::string escaped = syncheld::EscapePathSegments(e.record.path);
      if (syncheld::PlainFile(folder.path, e.record.path)) mine = base + escaped;
      if (!e.record.remote_copy.empty() && syncheld::PlainFile(folder.path, e.record.remote_copy)) {
        theirs = base + "_/sync/theirs/" + escaped;
      }
    }
    json::Value c = json::Value::MakeObject();
    c.Set("id", syncheld::EventID(e.session.ID, e.record))
        .Set("folderID", e.session.RootID)
        .Set("folderName", folder.name)
        .Set("path", e.record.path)
        .Set("kind", e.record.kind)
        .Set("detectedAt", syncheld::DetectedAtText(e.record.detected_at))
        .Set("keep", std::move(keep))
        .Set("mineURL", std::move(mine))
        .Set("theirsURL", std::move(theirs));
    out.array().push_back(std::move(c));
  }
  return out;
}

bool ConflictsChanged(const servicelink::SyncReport* previous,
                      const std::map<std::string, std::vector<appcore::EventFact>>& held,
                      const servicelink::SyncReport& next) {
  for (const servicelink::SyncEvent& e : next.events) {
    if (e.action == "conflict" || e.action == "resolved") return true;
  }
  std::map<std::string, int64_t> counts;
  if (previous) {
    for (const servicelink::SyncSessionReport& x : previous->sessions) counts[x.sessionId] = x.conflicts;
  }
  for (const servicelink::SyncSessionReport& x : next.sessions) {
    auto it = counts.find(x.sessionId);
    const int64_t before = it == counts.end() ? 0 : it->second;
    auto h = held.find(x.sessionId);
    const int64_t kept = h == held.end() ? 0 : static_cast<int64_t>(h->second.size());
    if (x.conflicts != before || x.conflicts != kept) return true;
    if (it != counts.end()) counts.erase(it);
  }
  for (const auto& [id, n] : counts) {
    if (n > 0) return true;
  }
  return false;
}

std::vector<appcore::EventFact> ConflictEventsLocked(App& a, const config::Sync& record) {
  State& s = Of(a);
  std::vector<appcore::EventFact> out;
  for (const config::SyncSession& session : record.SyncSessions) {
    if (auto it = s.conflicts.find(session.ID); it != s.conflicts.end()) {
      out.insert(out.end(), it->second.begin(), it->second.end());
    }
  }
  return out;
}

}  // namespace fernwick::hostsync
