// The snapshot: the one view model of the running core, built from one
// gathered Facts record. Everything the desktop app, the tray and the
// dashboard show comes from it. Build is a plain function over its argument
// (the folder rules it asks may look at the disk) and never fails;
// SnapshotJSON writes the exact JSON the desktop app decodes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/shell/planner/facts.h"
#include "core/shell/planner/folder_rules.h"
#include "core/shell/planner/waiting.h"

namespace fernwick::appcore {

// The dashboard's loopback host name; served folders live under it.
inline constexpr std::string_view kDashboardHost = "fernwick.localhost";

struct HostState {
  std::string version, os;
  int port = 0;
  std::string dashboard_url;
  std::string service;
  bool stopped = false;
  bool apps_available = false;
  std::string apps_need;
  // One flag per type of ActionTypes(), in that (byte) order.
  std::vector<bool> can;
};

struct SnapshotDocument {
  std::string id, name, place;
  std::string folder_id;  // "" is written null
  std::string url;
  bool open_now = false;
  std::optional<Time> opened_at;
  bool file_missing = false;
  int64_t versions_kept = 0;
  std::string app_id;
};

struct SnapshotFolder {
  std::string id, name, path, display_path;
  Origin origin;
  std::string parent_id;  // "" is written null
  bool trusted = false, served = false, synced = false;
  bool mounting = false;  // written only when true
  std::string address, url;
  std::string state;
  int64_t document_count = 0;
  int64_t storage_bytes = 0;
  FolderSync sync;
  FolderRulesResult rules;  // "can" and "why"
  std::optional<FolderShared> shared;
};

struct SnapshotRequest {
  RequestFact fact;  // documentID "" is written null
  std::optional<std::vector<std::string>> answers;
};

struct Counts {
  int total = 0;
  std::vector<std::pair<std::string, int>> by_pane;  // written in byte order of the pane
  bool dot = false;
};

struct Snapshot {
  // Made, copied, moved and ended in snapshot.cc alone, as Facts are.
  Snapshot();
  Snapshot(const Snapshot&);
  Snapshot(Snapshot&&) noexcept;
  Snapshot& operator=(const Snapshot&);
  Snapshot& operator=(Snapshot&&) noexcept;
  ~Snapshot();

  uint64_t rev = 0;
  std::string epoch;
  HostState host;
  std::vector<SnapshotDocument> documents;
  std::vector<SnapshotFolder> folders;
  std::vector<Program> programs;
  std::vector<ReadAccess> read_access;
  std::vector<SnapshotRequest> requests;
  std::vector<WaitingItem> waiting;
  Counts counts;
  SyncFacts sync;  // written without its key-stopped flag
  UpdateState update;
  Preferences preferences;
  std::optional<Move> move;
  int64_t recovered_changes = 0;
  FileTypes file_types;
  OfflineState offline;
  std::vector<std::string> denied_documents;  // sorted
  bool programs_retired_notice = false;
  std::vector<InstalledApp> installed_apps;
  std::vector<RunningItem> running_now;
  std::vector<LinkedFile> linked_files;
  std::vector<PageGrant> page_grants;
  std::vector<ServiceGrant> service_grants;
  std::optional<NewAppRun> new_app;
  std::string notice;
};

Snapshot Build(const Facts& facts);
// The snapshot as the shells send it.
std::string SnapshotJSON(const Snapshot& snapshot);

}  // namespace fernwick::appcore
