#include "core/program/sync/history.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/program/sync/state.h"
#include "lib/base/time_format.h"

namespace fernwick::hostsync {

using hoststate::App;

namespace {
constexpr int kPageSize = 50;
}  // namespace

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
