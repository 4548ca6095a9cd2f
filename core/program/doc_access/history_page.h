// A document's version history for document access and the shell: pages of
// it by cursor, its count, and its versions as history items. A served
// document is named by its folder id and relative path, a single file by an
// empty folder id and its absolute path.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/program/doc_access/access_types.h"
#include "core/program/app_state/app.h"
#include "lib/base/error.h"

namespace fernwick::flows {

// Versions older than cursor, at most limit, and the next page's cursor: the
// id of the last item answered when more follow, else "". A limit below 1
// reads that limit (0: none, negative: all) with no next cursor.
base::Result<access::HistoryPage> HistoryPageOf(hoststate::App& a, const std::string& folder_id,
                                                const std::string& path, const std::string& cursor, int64_t limit);
// One read of a history: served when folder_id is set, else the single file's.
base::Result<std::vector<access::HistoryItem>> ReadHistoryPage(hoststate::App& a, const std::string& folder_id,
                                                               const std::string& path, const std::string& cursor,
                                                               int64_t limit);
base::Result<std::vector<access::HistoryItem>> ReadServedHistory(hoststate::App& a, const std::string& folder_id,
                                                                 const std::string& rel, const std::string& cursor,
                                                                 int64_t limit);
// A single file's versions; a deleted file still lists them, none restorable.
base::Result<std::vector<access::HistoryItem>> ReadLooseHistory(hoststate::App& a, const std::string& path,
                                                                const std::string& cursor, int64_t limit);

struct HistoryCount {
  int64_t count = 0;
  std::string newest;  // id of the newest version, "" when none
};
base::Result<HistoryCount> CountHistoryNewest(hoststate::App& a, const std::string& folder_id, const std::string& path);
base::Result<HistoryCount> CountLooseHistory(hoststate::App& a, const std::string& path);

// "2026-01-02T03:04:05.678Z": UTC, exactly three digits of milliseconds.
std::string HistoryInstant(std::chrono::system_clock::time_point t);

}  // namespace fernwick::flows
