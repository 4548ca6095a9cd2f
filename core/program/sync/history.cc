#include "core/program/sync/history.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/program/sync/state.h"
#include "lib/base/time_format.h"

namespace fernwick::hostsync {

using hoststate::App;

namespace {
constexpr int kPageSize = 50;

// The history's kind of a service action; "" for one it does not show.
std::string_view KindOf(std::string_view action) {
  static constexpr std::pair<std::string_view, std::string_view> kKinds[] = {
      {"download", "downloaded"}, {"upload", "uploaded"},  {"relocate", "renamed"},
      {"trash", "removed"},       {"delete", "removed"},   {"conflict", "conflict"},
      {"conflict-copy", "conflict"}, {"resolved", "settled"},
  };
  for (auto [from, to] : kKinds) {
    if (from == action) return to;
  }
  return "";
}
}  // namespace

void KeepSyncHistory(App& a, const std::vector<servicelink::SyncEvent>& events) {
  std::vector<std::pair<std::string, std::vector<synchistory::Entry>>> groups;
  for (const servicelink::SyncEvent& e : events) {
    const std::string_view kind = KindOf(e.action);
    if (kind.empty() || e.rootId.empty() || e.id.empty()) continue;
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == e.rootId; });
    if (it == groups.end()) it = groups.insert(groups.end(), {e.rootId, {}});
    it->second.push_back({e.id, e.at, std::string(kind), e.file, e.action});
  }
  for (const auto& [folder, entries] : groups) {
    if (auto added = History(a).Append(folder, entries); !added) {
      a.Logf("Could not keep sync history for folder {}: {}", folder, added.error().message());
    }
  }
}

void KeepSettled(App& a, const std::string& folder_id, const std::string& path, const std::string& choice) {
  const auto now = std::chrono::system_clock::now();
  const int64_t nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  synchistory::Entry e{fmt::format("settled:{}:{}", path, nanos), base::FormatRFC3339(now), "settled", path, choice};
  if (auto added = History(a).Append(folder_id, {e}); !added) {
    a.Logf("Could not keep sync history for folder {}: {}", folder_id, added.error().message());
  }
}

std::optional<std::string> FolderHistory(App& a, const std::string& folder_id, const std::string& cursor) {
  State& s = Of(a);
  {
    std::lock_guard lk(s.mu);
    auto rec = RecordLocked(a);
    if (!rec) return std::nullopt;
    const auto& sessions = (*rec)->SyncSessions;
    if (std::none_of(sessions.begin(), sessions.end(),
                     [&](const config::SyncSession& x) { return x.RootID == folder_id; })) {
      return std::nullopt;
    }
  }
  if (!synchistory::CheckFolderID(folder_id)) return std::nullopt;
  auto page = History(a).PageOf(folder_id, cursor, kPageSize);
  if (!page) {
    a.Logf("Could not read sync history for folder {}: {}", folder_id, page.error().message());
    return synchistory::PageJSON({});
  }
  return synchistory::PageJSON(*page);
}

}  // namespace fernwick::hostsync
