// The small sample values: the sync key, the trust candidates, the folder
// history, Corvanta Local's folders and the conflicts that come along.
#include <algorithm>

#include "app/sample/sample_data.h"
#include "app/strings/setting_texts.h"

namespace fernwick::app::sample::SampleData {

const std::string& syncKey() {
  static const std::string key = std::string(strings::kSyncKeyPrefix) + "4f1c9a07d2e8b63c";
  return key;
}

std::string keySuffix() {
  const std::string& key = syncKey();
  return key.substr(key.size() - 4);
}

const std::vector<model::TrustCandidate>& trustCandidates() {
  static const std::vector<model::TrustCandidate> candidates = {
      {.name = "Documents", .path = "~/Documents", .documents = 23},
      {.name = "Notes", .path = "~/Documents/Notes", .documents = 4},
      {.name = "Recipes", .path = "~/Documents/Recipes", .documents = 7},
  };
  return candidates;
}

const std::vector<model::HistoryEntry>& history() {
  using K = model::HistoryEntry::Kind;
  static const std::vector<model::HistoryEntry> entries = {
      {.id = "h1", .kind = K::uploaded, .title = "Uploaded apps/index.html", .time = "13:58", .day = "Today"},
      {.id = "h2",
       .kind = K::downloaded,
       .title = "Downloaded blog/launch.html",
       .detail = "changed by maria",
       .time = "13:44",
       .day = "Today"},
      {.id = "h3",
       .kind = K::renamed,
       .title = "Renamed notes.html to meeting-notes.html",
       .time = "11:20",
       .day = "Today"},
      {.id = "h4",
       .kind = K::settled,
       .title = "Settled a conflict in about.html",
       .detail = "kept both",
       .time = "10:05",
       .day = "Today"},
  };
  return entries;
}

const std::vector<model::MoveFolderInfo>& localMoveFolders() {
  static const std::vector<model::MoveFolderInfo> folders = {
      {.id = "velmora", .name = "velmora", .port = 4321, .address = address("velmora"), .synced = true},
      {.id = "design-team", .name = "Design Team", .port = 4322, .address = address("design-team"), .synced = true},
  };
  return folders;
}

int64_t conflictsComingAlong() {
  static const int64_t n = std::count_if(
      syncedWithTeams().waiting.begin(), syncedWithTeams().waiting.end(),
      [](const model::WaitingItem& w) { return w.kind == model::WaitingItem::Kind::conflict; });
  return n;
}

}  // namespace fernwick::app::sample::SampleData
