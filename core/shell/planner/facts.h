// Facts: everything the shell state is built from, as one plain record
// gathered afresh by the program area for each snapshot, plan and
// watcher tick. The records nested here that the snapshot also shows keep
// the snapshot's JSON keys (named beside each record). Plain values, but
// for a question's code change and AI read, which are shared read-only with
// the question they came from.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/shared/app_records/records.h"

namespace fernwick::appcore {

using Time = std::chrono::system_clock::time_point;

// Where a folder comes from: "local", "account" or "team".
struct Origin {
  std::string kind;
  std::string username;
  std::string team;
};

// Progress of a folder's first download.
struct SyncDownload {
  int64_t done = 0, total = 0;
  int64_t bytes_done = 0, bytes_total = 0;
};

// A folder's sync state ("off", "paused", "syncing", "up-to-date", ...).
struct FolderSync {
  std::string state;
  int64_t files = 0;
  std::optional<Time> last_finished_at;
  int64_t uploaded_today = 0, downloaded_today = 0;
  std::string role;
  std::optional<SyncDownload> download;
  std::string set_up_failed;
};

// One listed folder (keys "id", "name", "path", "origin", "parentID", ...).
struct FolderFact {
  std::string id;
  std::string name;  // the last element of the path
  std::string path;
  Origin origin;
  std::string parent_id;  // the nearest folder around it; only for folders with their own address
  bool own_address = false;
  bool trusted = false;
  bool served = false;
  bool mounting = false;  // served, and a start is still mounting it
  std::string served_name;
  bool synced = false;
  bool team = false;
  bool on_this_computer = false;
  bool missing = false;
  bool identity_changed = false;
  bool served_by_local = false;
  bool bound_to_local_sync = false;
  bool viewer = false;
  int64_t document_count = 0;
  int64_t storage_bytes = 0;
  FolderSync sync;
  std::string shared_service;  // the file-sharing service the folder lives in
  bool shared_on = false;
};

// One recently opened or open document.
struct DocumentFact {
  std::string id;  // "d" and 15 hex digits of the resolved path's SHA-256
  std::string name;
  std::string path;
  std::string folder_id;
  std::string url;  // where it is open now, "" when not open
  bool open_now = false;
  std::optional<Time> opened_at;
  bool file_missing = false;
  int64_t versions_kept = 0;
  std::string app_id;  // the installed app that opens it in its own window
};

// A program with access to documents (only the built-in "ai-edit").
struct Program {
  std::string id;
  std::string name;
  std::string path;
  bool file_missing = false;
  std::vector<std::string> allowed_documents;
  bool all_trusted_folders = false;
  std::vector<std::string> removed_documents;
  bool builtin = false;
  bool on = false;
};

// One read grant of a page's site.
struct ReadAccess {
  std::string id;                  // 16 hex digits of the site key and the folder
  std::string folder;              // the granted folder
  std::string place;               // the folder as shown ("~", "~/...", else the path); set by the snapshot
  std::vector<std::string> pages;  // the site's documents
};

// One pending question for the person.
struct RequestFact {
  std::string id;
  std::string kind;       // "folderRead", "found", "appPower", ...
  uint64_t revision = 0;  // changes when the question is replaced
  uint64_t attention = 0;
  std::string document_id;
  std::string document;
  std::string program;
  std::string folder;
  std::string path;
  std::string detail;
  std::vector<std::string> answers;  // the answers offered
  // What some kinds add (each left out of the JSON when empty).
  std::string origin;  // the asking page's site
  std::string owner;
  std::vector<std::string> may_ask_for;
  std::vector<std::string> addresses;
  bool clipboard_background = false;
  std::string power;   // "appPower": the power asked for
  std::string target;  // and what it is asked for
  std::vector<std::string> loads;
  std::shared_ptr<const pageapps::Change> code_change;
  bool typed = false;
  std::string action;
  std::vector<pageapps::ScriptFix> fixes;
  bool service = false;  // an install or call of a background service
  std::string service_name, service_summary;
  std::vector<std::string> service_ops;
  std::string replace_service;
  bool prefer_file = false;
  std::string service_warning;
  std::shared_ptr<const pageapps::AIRead> ai_read;
};

// One sync event: a held conflict ("conflict": name the file, detail the
// conflict kind), a held removal ("removalHeld"), a refused key, a served
// folder whose data-loss protection is off ("protectionOff": name the
// folder, detail the path in the way), ...
struct EventFact {
  std::string id;
  std::string kind;
  std::string subject_id;  // the folder concerned
  std::string name;
  std::string detail;
};

struct SyncFacts {
  bool connected = false;
  std::string username;
  std::string key_suffix;
  bool paused = false;
  int64_t syncing_files = 0;
  int64_t offline_changes = 0;
  int64_t view_only_teams = 0;
  std::optional<Time> last_finished_at;
  std::string full_name;
  std::string key_store;
  bool key_stopped = false;  // never shown
  bool ever_on = false;
};

struct UpdateCheck {
  Time at;
  std::string result;
};

struct UpdateState {
  std::string current;
  std::optional<std::string> ready;  // a version ready to install
  std::optional<Time> checked_at;
  bool automatic = false;
  bool finishing = false;
  bool checking = false;
  std::string download_url;
  std::string downloading;
  std::optional<UpdateCheck> last_check;
};

// One AI edit engine.
struct AIEditTool {
  std::string id;
  bool custom = false;  // a command the person typed
  bool found = false;
  std::string model;  // "" for the default
  std::string default_model;
  std::vector<std::string> models;
  std::string effort;
  std::string default_effort;
  std::vector<std::string> efforts;
  std::map<std::string, std::vector<std::string>> model_efforts;
  std::string command;
};

struct OfflinePolicy {
  std::string mode;   // "default" or "full"
  std::string space;  // "500mb", "2gb" or "10gb"
  bool limited = false;
  bool images = false, video = false, audio = false;
  int64_t limit_mb = 0;
};

struct Preferences {
  bool open_at_login = false;
  bool open_at_login_chosen = true;
  bool ai_editing = false;
  std::string appearance = "system";
  std::string your_name;
  bool use_name = false;
  std::string ai_edit_tool;
  std::vector<AIEditTool> ai_edit_tools;
  bool page_apps = false;
  bool offline_copies = false;
  OfflinePolicy offline_policy;
  bool agent_sessions = false;
  bool ai_read_apps = false;
  bool danger_apps = false;
};

struct MoveFolder {
  std::string id;
  std::string name;
  int64_t port = 0;
  std::string address;
  bool synced = false;
  std::string skip;
};

// Moving folders over from Corvanta Local.
struct Move {
  std::string state;  // "offered", "running" or "done"
  std::vector<MoveFolder> folders;
  bool local_running = false;
  bool needs_key = false;
};

struct FileTypes {
  bool managed = false;
  std::string default_app = "unknown";  // key "default"
  bool html_open_with = false;
  bool stopped = false;
};

struct OfflineState {
  bool available = false;
  int64_t bytes = 0;
  int64_t files = 0;
};

struct KeptRoot {
  std::string root, name, path, kind;
};

struct AppActivity {
  std::string at;
  std::string kind;
  std::string power, root;
  int64_t reads = 0, writes = 0, trashed = 0, files = 0;
  std::string engine, end;
  bool typed = false, follow = false;
  std::string run, phase;
  std::vector<std::string> argv;
  std::optional<int64_t> exit;
  int64_t ms = 0;
};

struct AllowedPower {
  std::string power;
  std::optional<std::string> scope;
};

// The sharing service of an app's folder and whether sharing is on.
struct FolderShared {
  std::string service;
  bool on = false;
};

// One installed HTML file app.
struct InstalledApp {
  std::string id;
  std::string name;
  std::string path;
  bool missing = false;
  std::string origin;  // "mine" or "unknown"
  std::optional<std::string> folder, rel;
  std::string launcher;
  std::vector<KeptRoot> kept;
  std::vector<std::string> never;
  std::vector<AppActivity> activity;
  std::string full_access;
  bool full_access_typed = false;
  bool follows = false;
  bool claimable = false;
  std::vector<AllowedPower> allowed;
  std::string owner;
  std::string code_state;
  int64_t clipboard_reads = 0;
  std::optional<FolderShared> shared;
  bool windowless = false;
  std::string service_name, service_status, service_summary;
  std::vector<std::string> service_ops;
  bool service_keep_running = false;
  std::string service_error;
};

// One thing running now. app_id names the work: an installed app's id,
// "agent-turn" for an agent session's turn, or "page-..." for a page command.
struct RunningItem {
  std::string id;
  std::string app_id;
  std::string app_name;
  std::string kind;
  std::string engine, label;
  std::string started;
  std::optional<bool> stop_notice;
};

// A document bound to an outside agent session.
struct LinkedFile {
  std::string id, path, name, kind, program_label, session_label, created_at;
};

// A standing answer to a page's command request.
struct PageGrant {
  std::string id, name, path, answer, owner;
  bool typed = false;
  std::string at;
};

// A standing answer to a page calling a background service.
struct ServiceGrant {
  std::string id, service_id, service_name, caller_origin, caller_label, answer, at;
};

struct NewAppRun {
  std::string sentence;
  std::string started;
};

struct HostFacts {
  std::string version;
  std::string os;
  int port = 0;
  std::string service = "off";
  bool stopped = false;
  bool apps_available = true;
  std::string apps_need;
  std::vector<std::string> implemented;  // the effect types this build carries out
};

struct Facts {
  // Made, copied, moved and ended in facts.cc alone: inline, the members'
  // code took every unit that keeps or passes on the facts a second.
  Facts();
  Facts(const Facts&);
  Facts(Facts&&) noexcept;
  Facts& operator=(const Facts&);
  Facts& operator=(Facts&&) noexcept;
  ~Facts();

  Time now;
  uint64_t rev = 0;
  std::string epoch;
  std::string home;
  HostFacts host;
  std::vector<DocumentFact> documents;
  std::vector<FolderFact> folders;
  std::vector<Program> programs;
  std::vector<ReadAccess> read_access;
  std::vector<RequestFact> requests;
  std::vector<EventFact> events;
  std::vector<std::string> seen;
  SyncFacts sync;
  UpdateState update;
  Preferences preferences;
  std::optional<Move> move;
  int64_t recovered_changes = 0;
  FileTypes file_types;
  OfflineState offline;
  std::vector<std::string> denied_documents;  // paths the person refused to let run
  bool programs_retired_notice = false;
  std::vector<InstalledApp> installed_apps;
  std::vector<RunningItem> running_now;
  std::vector<LinkedFile> linked_files;
  std::vector<PageGrant> page_grants;
  std::vector<ServiceGrant> service_grants;
  std::optional<NewAppRun> new_app;
  std::string notice;
};

}  // namespace fernwick::appcore
