// SaveRoad: the one road by which a site writes a whole page, and the
// routes around it. A page save (POST /_/save/{token}) and a program save
// go down SaveDocument; a version restore (POST /_/restore/{token}/{name})
// writes a version back; written pages are published into their histories
// on a queue of their own after the write lock is let go. It also answers
// the version lists and reads, the page meta and page state routes and the
// unsaved-changes reports.
//
// Owns what the road worked out about the bytes it last wrote per page, the
// publication queue and the system calls of document writes. Built over the
// site and the components it tells (page runtime, live sync, guard link,
// document actions); the page helper bus and the recalculation waits are
// asked through functions. The data edit engine writes through the same
// steps (AtomicWrite, KeepVersion, FoldRecord, QueuePublication, ...).
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/history/loss_guard/job_queue.h"
#include "core/history/atomic_save/atomic_write.h"
#include "core/history/admission/page_inspection.h"
#include "core/history/admission/write_admission.h"
#include "core/pages/document_actions/actions.h"
#include "core/pages/guard/guard_link.h"
#include "core/pages/tabs/live.h"
#include "core/pages/runtime/page_runtime.h"
#include "core/pages/state/page_memo.h"
#include "core/pages/state/page_prescan.h"
#include "core/pages/save/save_request.h"
#include "core/pages/session/file.h"
#include "core/pages/site/routes.h"
#include "core/pages/site/site.h"
#include "core/agents/bus/builtins.h"
#include "lib/base/error.h"
#include "lib/http/handler.h"

namespace fernwick::server::save {

// The components the road tells; each outlives the road.
struct Parts {
  const page_runtime::PageRuntime& runtime;
  const live::Live& live;
  const guard_link::GuardLink& guard_link;
  const document_actions::Actions& actions;
};

// What the road asks of the page helper bus and of the data writes.
struct Needs {
  // Whether the helper bus blocks the live relay of path with these bytes;
  // script_absent: a look at them found no script start tag (any case), so
  // they carry no AI plug-in (the check of the bytes themselves is skipped).
  std::function<bool(const std::string& path, std::string_view bytes, bool script_absent)> relay_blocked_for;
  // The helper mode and the helpers the meta route lists for path.
  std::function<std::pair<std::string, std::vector<wire::HelperMeta>>(const std::string& path)> helper_discovery;
  // The data writes that wait for recalculated saves (null: nothing waits).
  std::function<RecalcWaits*()> recalc_waits;
};

class SaveRoad {
 public:
  SaveRoad(const site::Site& site, Parts parts, Needs needs);
  // Runs what the publication queue holds, then stops it.
  ~SaveRoad();
  SaveRoad(const SaveRoad&) = delete;
  SaveRoad& operator=(const SaveRoad&) = delete;

  // The handlers of its routes, by pattern (the site's route table gates them).
  site::RouteHandlers Routes();

  // Replaces the system calls of document writes (tests make a step fail).
  void SetWriteEnv(docwrite::WriteEnv env) { write_env_ = std::move(env); }
  // Waits until every queued publication ran.
  void Settle() { publish_queue_->Settle(); }
  // Removes the files that writes swapped out of pages and kept as their
  // next temporaries, and keeps none from then on (a clean stop).
  void CloseSpares() { spares_.Close(); }

  // The one road of every page and program save (save_road.cc, save_request.h).
  SaveResult SaveDocument(const std::shared_ptr<session::File>& doc, const SaveRequest& req);
  // The same with the request's bytes handed over as body (req.body is not
  // read), so that a large page is not copied.
  SaveResult SaveDocument(const std::shared_ptr<session::File>& doc, const SaveRequest& req, std::string body);
  // Writes a version back after keeping the current bytes as a pinned safety
  // copy, then calls the Saved hook. A refusal's code is "restore_<status>"
  // (RestoreRefusalStatus) and its message the answer's.
  base::Status RestoreVersion(const std::shared_ptr<session::File>& doc, std::string_view host,
                              std::string_view name);
  // The same without the hook: the written bytes.
  base::Result<std::string> RestoreVersionBytes(const std::shared_ptr<session::File>& doc, std::string_view host,
                                                std::string_view name);
  // The document's history key (computed from its bytes, or its path when
  // unreadable). REQUIRES: the write lock.
  std::string HistoryKeyLocked(session::File& doc) const;
  // The generation of the page state a write records.
  std::string BlockeditorGeneration(std::string_view key, std::string_view path, std::string_view stored_hash,
                                    pageadmission::Admission klass) const;
  // The name of a recent version holding exactly bytes, storing them when
  // none does. hash is versions::Hash(bytes) when the caller has it ("":
  // worked out).
  base::Result<std::string> KeepVersion(std::string_view key, std::string_view path, std::string_view bytes,
                                        std::string_view hash = "");
  // Queues the publication of a page's written bytes as its newest version
  // (then retention); replaced are the bytes they replaced. With settle the
  // written bytes' page state is settled first (SettlePageState), off the
  // answer's path: until then the prepared record already answers for the
  // bytes on disk, and every later write of the page waits for the
  // publication. REQUIRES: the caller called doc->BeginPublication() under
  // the write lock.
  void QueuePublication(const std::shared_ptr<session::File>& doc, const std::string& key,
                        std::shared_ptr<const std::string> written, std::string written_hash,
                        std::shared_ptr<const std::string> replaced, std::string replaced_hash,
                        bool settle = false);
  // The first time a document is loaded: sweeps the temporary files that a
  // crash left beside it.
  void SweepLeftoversOnce(session::File& doc, const std::string& path) const;
  // Replaces the document at path (the one way a site writes a whole page);
  // written, before_rename and placed: see docwrite::AtomicWriteFile.
  base::Status AtomicWrite(const std::string& path, std::string_view bytes,
                           std::optional<struct stat>* written = nullptr,
                           const std::function<base::Status()>& before_rename = {},
                           std::optional<base::FileIdentity>* placed = nullptr) const;
  // A history made for a freshly minted page id stops being provisional
  // (failures are logged).
  void EndProvisional(std::string_view key, const std::string& path, std::string_view rel) const;
  // bytes carrying the stored page's sheet commit record forward.
  std::string FoldRecord(const session::File& doc, std::string bytes, std::string_view stored) const;
  // Keeps what the next write of path needs of the bytes just written:
  // their hash, the scan and inspection of page when they are page, and the
  // identity the file took with them (placed, see AtomicWrite; none: the
  // next write compares the file with them).
  void RememberWritten(const std::string& path, std::shared_ptr<const std::string> bytes, std::string hash,
                       const std::shared_ptr<const std::string>& page, const page_state::PagePrescan& scan,
                       pageadmission::PageInspection incoming,
                       const std::optional<base::FileIdentity>& placed = std::nullopt);
  // What the road worked out about the bytes it last wrote per page.
  page_state::PageMemo& written_memo() { return written_memo_; }
  // The protocol extensions this site advertises, sorted.
  std::vector<std::string> Extensions() const;

  // POST /_/save/{token} (save_route.cc).
  void HandleSave(http::ResponseWriter& w, http::Request& r);
  // GET /_/meta, GET /_/meta/{token}, GET /_/blockeditor-state/{token} (meta_routes.cc).
  void HandleHostMeta(http::ResponseWriter& w, http::Request& r) const;
  void HandleMeta(http::ResponseWriter& w, http::Request& r) const;
  void HandlePageState(http::ResponseWriter& w, http::Request& r) const;
  // GET /_/versions/{token}, GET /_/version/{token}/{name}, POST
  // /_/restore/{token}/{name} (version_routes.cc).
  void HandleListVersions(http::ResponseWriter& w, http::Request& r) const;
  void HandleReadVersion(http::ResponseWriter& w, http::Request& r) const;
  void HandleRestoreVersion(http::ResponseWriter& w, http::Request& r);
  // POST /_/unsaved/{token} (unsaved_route.cc).
  void HandleUnsavedReport(http::ResponseWriter& w, http::Request& r) const;

 private:
  // The save route from the body on (w may record the answer's status).
  void Save(http::ResponseWriter& w, http::Request& r, const std::shared_ptr<session::File>& doc,
            const std::string& if_match, bool has_if_match, bool hidden);
  // The refusal of a page state that cannot be prepared (logged).
  SaveResult RefusePageStateResult(const session::File& doc, const base::Error& err) const;
  const std::string& Host() const { return site_.Host(); }
  // Whether a write of the page at path keeps what it swaps out as the
  // page's next temporary: not in a folder that another service keeps in
  // step (a sync service's folder or a git work tree with a remote), which
  // would carry the kept file elsewhere at every save.
  bool KeepsSpares(const std::string& path) const;
  template <typename... Args>
  void Logf(fmt::format_string<Args...> format, Args&&... args) const {
    site_.Logf(format, std::forward<Args>(args)...);
  }

  const site::Site& site_;
  Parts parts_;
  Needs needs_;
  std::optional<docwrite::WriteEnv> write_env_;
  page_state::PageMemo written_memo_;
  // The files page writes swapped out, each written over by the next write
  // of its page (docwrite::SpareTemps; removed at a clean stop), and
  // whether a folder may hold one (KeepsSpares), looked at again after a
  // while; at most kSpareFolders folders are remembered.
  mutable docwrite::SpareTemps spares_;
  struct SpareFolder {
    bool keeps = false;
    std::chrono::steady_clock::time_point seen;
  };
  static constexpr size_t kSpareFolders = 256;
  mutable std::mutex spare_folders_mu_;
  mutable std::unordered_map<std::string, SpareFolder> spare_folders_;  // guarded by spare_folders_mu_
  // Publications of written pages into their histories (serial per page).
  // Declared last, so it is destroyed (after running what it holds) first.
  static constexpr size_t kPublishWorkers = 4;
  std::unique_ptr<dataguard::Queue> publish_queue_ = std::make_unique<dataguard::Queue>(kPublishWorkers);
};

// The status of a RestoreVersion refusal, 0 for any other error.
int RestoreRefusalStatus(const base::Error& err);

}  // namespace fernwick::server::save
