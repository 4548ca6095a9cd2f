// The served folders this process serves: one mount per serving folder,
// each holding the folder's front from the served-folder host, a
// cancellation context for its requests and the folder lock that proves this
// process is the one serving it.
//
// Mounts keeps the table by served name and runs the serve, resume and stop
// operations over the settings record. It reaches the rest of the core only
// through Options, so it can be driven without a running core.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/system/config/config.h"
#include "core/served/folder_lock/folder_lock.h"
#include "core/served/host/host.h"
#include "core/shell/shell_api/wire.h"
#include "lib/base/context.h"
#include "lib/base/error.h"
#include "lib/http/handler.h"
#include "lib/http/request.h"
#include "lib/http/response.h"

namespace fernwick::servedmount {

// What a write of an answer gets once its folder is no longer served.
inline constexpr std::string_view kNoLongerServed = "servedmount: the folder is no longer served";
// The error code and text of a stop refused while edits are unsaved.
inline constexpr std::string_view kUnsavedEdits = "unsaved_edits";

struct Options {
  config::Config* cfg = nullptr;
  servedhost::Host* host = nullptr;  // not owned; outlives the mounts
  std::string lock_dir;
  std::string home;
  std::vector<std::string> protected_folders;  // never served
  std::function<int()> port;
  std::string product_host = "fernwick.localhost";
  std::function<void(std::string_view line)> log;
  // Saves the settings record for a reason; logs its own failure.
  std::function<void(const std::string& reason)> save;
  // Closes single-file sites that served files below a folder (may be empty).
  std::function<void(const std::string& real_path)> close_sites;
  // The same for every folder a start serves, in one pass over the sites
  // (may be empty: close_sites is then called for each); it gives up its
  // wait for writes once stopping says so.
  std::function<void(const std::vector<std::string>& real_paths, const std::function<bool()>& stopping)>
      close_sites_all;
  // The documents below a folder whose pages report unsaved edits.
  std::function<std::vector<std::string>(const std::string& folder)> unsaved_under;
  // Called after a folder is mounted (the live-room service learns of it).
  std::function<void(const config::ServedFolder& entry, const std::string& public_host)> mounted;
  // Asks the live-room service to let go of a folder before it stops: the
  // documents it still holds unsaved edits of, or its error (may be empty).
  std::function<base::Result<std::vector<std::string>>(const std::string& id)> release;
  // Called after a folder is unmounted by a stop.
  std::function<void()> unmounted;
  // The folder ids of this program's own sync sessions: a sync-root marker
  // naming one of them does not keep its folder from being served (may be
  // empty: every marker does).
  std::function<std::vector<std::string>()> own_sync_roots;
  // Whether trusted folders are served too (ServeTrustedFolder); off, they
  // keep only their own sites.
  bool serve_trusted = true;
  // Threads that mount the folders of a start (StartAll), the start's own
  // thread (which checks them first) among them.
  size_t start_workers = 4;
};

// What a request for a name finds while a start is in progress.
enum class Awaited {
  kMounted,   // the folder is mounted (the route is given)
  kMounting,  // still mounting when the wait ended
  kNone,      // nothing is, or will be, mounted under the name
};

// A mounted folder: its id, path and public host.
struct MountedFolder {
  std::string id;
  std::string path;
  std::string host;  // "notes.fernwick.localhost:PORT"
};

// What a serve operation answers: the entry, or a refusal, or an error.
struct Outcome {
  config::ServedFolder entry;
  std::optional<shellapi::Refusal> refusal;
  std::optional<base::Error> error;
};

// A mount's front and context, as a request needs them.
struct Route {
  http::Handler handler;
  base::Context ctx;
};

class Mounts {
 public:
  explicit Mounts(Options o);
  // Cancels every mount and lets every lock go.
  ~Mounts();
  Mounts(const Mounts&) = delete;
  Mounts& operator=(const Mounts&) = delete;

  // Start-up: checks every serving entry of the settings record (a missing
  // folder, a failed identity check and a folder another process serves
  // are logged and skipped) and every trusted folder that is there and
  // still the same folder (missing or replaced ones are left to their
  // sites, without a line; a stopped entry resumes) in one pass, then
  // mounts them on Options::start_workers threads, and returns at once.
  // Each folder is logged once; the settings are saved once for the batch. done runs on the start's own thread after the last
  // folder was mounted, unless the start was stopped.
  void StartAll(std::function<void()> done);
  // Stops a start in progress and waits for it: folders not mounted yet
  // stay unmounted and their locks go; a folder being mounted finishes.
  // Nothing when no start runs.
  void StopStart();
  // Whether a start is checking or mounting folders.
  bool Starting() const;
  // Waits, until deadline at most, for the folder of a name that a start
  // is mounting; the route once it is mounted.
  Awaited Await(const std::string& name, std::chrono::steady_clock::time_point deadline, Route* route) const;
  // Waits, until deadline at most, while a start is still checking its
  // folders: from then on every folder it serves has its serving entry in
  // the settings, so the owner of a file can be told.
  void AwaitChecked(std::chrono::steady_clock::time_point deadline) const;
  // The ids of the folders a start is still to mount.
  std::vector<std::string> MountingIDs() const;
  // Serves a trusted folder under a default name unless already serving;
  // logs what came of it.
  void ServeTrustedFolder(const std::string& path);

  Outcome ServeFolderNamed(const std::string& path, const std::string& name);
  // The serve checks alone: the refusal serving path under name would get
  // now, or none. Nothing changes.
  // also_own: root ids counted as this program's own sync roots besides
  // its sessions' (a folder moving in with the sync-root marker it has).
  std::optional<shellapi::Refusal> CheckServe(const std::string& path, const std::string& name,
                                              const std::vector<std::string>& also_own = {});
  Outcome ServeFolder(const std::string& path, const std::string& name);
  Outcome ResumeServedFolder(config::ServedFolder entry);
  // Mounts an entry: takes its lock, then MountHeld.
  base::Status MountServed(const config::ServedFolder& entry);

  // Stops serving the folder with the id. Pages reporting unsaved edits,
  // or the live-room service keeping some, give the unsaved-edits error
  // (kUnsavedEdits, the documents in *unsaved) and change nothing; a
  // service that does not answer is logged and the stop goes on.
  base::Status StopServing(const std::string& id, std::vector<std::string>* unsaved = nullptr);
  // Removes the mount of a name: unmounts it, cancels its requests and lets
  // its lock go.
  void TeardownServedMount(const std::string& id, const std::string& name);

  // The folder's address: "http://<name>.<product host>:<port>".
  std::string Address(const config::ServedFolder& entry) const;
  // The front and context of a mounted name.
  std::optional<Route> Find(const std::string& name) const;
  // Every mounted folder, in name order.
  std::vector<MountedFolder> List() const;
  // Whether a name is mounted.
  bool Mounted(const std::string& name) const { return Find(name).has_value(); }
  // Shutdown: cancels every mount's requests (the mounts stay).
  void CancelAll();
  // Shutdown: lets every mount's lock go (the mounts stay).
  void ReleaseAll();

 private:
  struct Mount;
  base::Status MountHeld(folderlock::Lock lock, const config::ServedFolder& entry);
  std::optional<shellapi::Refusal> Facts(const std::string& path, const std::string& name,
                                         const std::string& skip_id, std::string* real_path,
                                         const std::vector<std::string>& also_own = {});
  void Log(std::string_view line) const;
  void Save(const std::string& reason) const;

  // One folder of a start, checked and locked, waiting for a worker.
  struct Planned {
    config::ServedFolder entry;
    folderlock::Lock lock;
    bool trusted = false;  // served as a trusted folder (its own log lines)
    bool added = false;    // its entry was added or resumed by this start
    std::string shown;     // the path its log lines name
  };
  void RunStart(std::function<void()> done);
  std::vector<Planned> PlanStart();
  // The mount step of one folder of a start: MountHeld, and its log line.
  bool MountPlanned(Planned& p);
  void Settled(const Planned& p);
  bool Stopping() const;
  // Whether a start is still to mount the name (or still checking).
  bool Pending(const std::string& name) const;

  Options o_;
  mutable std::shared_mutex mu_;  // guards by_name_
  std::map<std::string, std::shared_ptr<Mount>> by_name_;

  // The start: its thread, and what requests wait on (guarded by start_mu_).
  mutable std::mutex start_mu_;
  mutable std::condition_variable start_cv_;
  bool planning_ = false;
  bool stop_ = false;
  std::map<std::string, std::string> pending_;  // name -> id, not mounted yet
  std::set<std::string> withdrawn_;             // pending names torn down meanwhile
  std::thread start_;
};

// Serves a request through a mount: the request's context is cancelled too
// when the mount's is, and the answer's body stops then.
void ServeMounted(const Route& route, http::ResponseWriter& w, http::Request& r);

}  // namespace fernwick::servedmount
