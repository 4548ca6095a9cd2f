// Server: the document server of one loopback site (a single opened
// document, a trusted folder, or an installed HTML file app).
//
// How to mount (the host program, once per site):
//
//   auto reg = server::session::Manager::New(home);       // the site's registry
//   reg->SetGuard(...); reg->SetOnChange(...); reg->SetServedOwner(...);
//   reg->SetFileOnly(); reg->SetStranger(...);             // single-document sites
//   auto srv = server::Server::NewHosted("notes.localhost:1212", owns_origin,
//                                        reg, logger, &version_store);
//   srv->SetInternalDir(config_dir);                       // never served
//   srv->AddPrivateDir(offline_dir);                       // never served
//   srv->SetSiteLabel("notes.html");
//   srv->SetHooks(hooks);                                  // all fields optional
//   reg->Restore(persisted_snapshot);                      // kept save permission
//   auto file = reg->Register(path, session::ViaOpened);   // (*file)->Token()
//   ... for every request whose host is the site's: set r.host to srv->Host(),
//   then srv->Handler()(w, r) (or srv->ServeHTTP(w, r)).
//   At shutdown: reg->TakeSnapshot() (persist), srv->Shutdown(ctx),
//   reg->RevokeAll(); when one site closes: srv->Close(), reg->RevokeAll().
//
// The setters and SetHooks are not locked: call them before the first
// request. Every request passes, in this order, the host gate, the request
// log, the route table and, on 26 routes, the same-origin gate (site/guards.h,
// request_log.h). The route table holds every route of the page protocol;
// a feature that is not built yet answers 501 with a text naming it.
//
// What the site is lives in its Site (site/); the components in the
// sub-folders each own their state and are built over the Site: the page
// runtime, the live sync, the save road (save/), the data reads and writes
// (data/), the file routes (assets), program access and the page helper
// bus (programs), the utility CSS, the uploads library, the document
// actions, the page calls, the guard link, the read broker and the folder
// trust requests, and over them the guard's write-back (guard_writeback/).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/system/log/logger.h"
#include "core/pages/assets/assets.h"
#include "core/pages/data/data.h"
#include "core/pages/document_actions/actions.h"
#include "core/pages/folder_trust/open_requests.h"
#include "core/pages/folder_trust/trust_request.h"
#include "core/pages/guard/guard_link.h"
#include "core/pages/writeback/guard_writeback.h"
#include "core/pages/tabs/live.h"
#include "core/pages/calls/page_calls.h"
#include "core/pages/runtime/page_runtime.h"
#include "core/pages/programs/programs.h"
#include "core/pages/read_access/broker.h"
#include "core/pages/save/save_road.h"
#include "core/pages/session/manager.h"
#include "core/pages/site/clock_source.h"
#include "core/pages/site/guards.h"
#include "core/pages/site/hooks.h"
#include "core/pages/site/site.h"
#include "core/pages/upload_library/library.h"
#include "core/pages/utility_css/stylesheets.h"
#include "lib/base/context.h"
#include "lib/base/error.h"
#include "lib/http/handler.h"
#include "lib/http/router.h"

namespace fernwick::versions {
class Store;
}

namespace fernwick::server {

// The error of Start on a hosted server.
inline constexpr std::string_view kHostedNoListener =
    "server: a hosted server has no listener; route to it with ServeHTTP";
// The environment variable naming the data folder of the uploads library.
inline constexpr std::string_view kAppDataDirEnv = "FERNWICK_APP_DATA_DIR";

class Server {
 public:
  // The server of the one site host ("slug.localhost:port"); owner says
  // whether a host belongs to this program (may be empty); sessions is the
  // site's registry; log and versions are shared by the process (versions
  // may be null while no store is open).
  static std::unique_ptr<Server> NewHosted(std::string host, OriginOwner owner,
                                           std::shared_ptr<session::Manager> sessions, logging::Logger* log,
                                           versions::Store* versions);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The site's own facts and shared checks (site/site.h).
  const site::Site& site() const { return site_; }
  // The components, for tests that drive one directly.
  const document_actions::Actions& actions() const { return actions_; }
  const folder_trust::OpenRequests& open_requests() const { return open_requests_; }
  const guard_link::GuardLink& guard_link() const { return guard_link_; }
  live::Live& live() { return live_; }
  // Program access and the page helper bus (programs/).
  const programs::Programs& programs() const { return programs_; }
  // The save road (save/).
  save::SaveRoad& save() { return save_; }
  // The data reads and writes (data/).
  data::Data& data() { return data_; }
  // The guard's write-back and the outside-change hooks (guard_writeback/).
  const guard_writeback::GuardWriteBack& guard_writeback() const { return guard_writeback_; }
  const std::string& Host() const { return site_.Host(); }
  int Port() const { return site_.Port(); }
  const std::shared_ptr<session::Manager>& Sessions() const { return site_.Sessions(); }
  // The wrapped route table; valid while the server lives.
  http::Handler Handler() const;
  // Answers one request of the site.
  void ServeHTTP(http::ResponseWriter& w, http::Request& r) const;
  // A hosted server has no listener: always kHostedNoListener.
  base::Status Start();
  // Stops the site's helpers: waits for every queued guard job (no limit).
  base::Status Shutdown(const base::Context& ctx);
  // The same helper stops, for closing one site.
  base::Status Close();

  // Setters; call before the first request.
  void SetRecalcRunner(std::shared_ptr<RecalcRunner> runner) { site_.SetRecalcRunner(std::move(runner)); }
  void SetInternalDir(std::string dir) { site_.SetInternalDir(std::move(dir)); }
  // Appends a folder that is never served; an empty path is ignored.
  void AddPrivateDir(std::string dir) { site_.AddPrivateDir(std::move(dir)); }
  // The label the read-access prompt shows for this site.
  void SetSiteLabel(std::string label);
  // The sentence logged when a read question cannot be shown.
  void SetDialogAdvice(std::string advice);
  // Installs the hooks record (copied).
  void SetHooks(Hooks hooks);
  // The clock of nonce expiry (the system clock unless set; must outlive the server).
  void SetClock(const ClockSource& clock);

  const std::vector<std::string>& PrivateDirs() const { return site_.PrivateDirs(); }
  // The uploads library folder resolved at construction ("" when it could not be made).
  const std::string& UploadsDir() const { return site_.UploadsDir(); }
  const Hooks& hooks() const { return site_.hooks(); }
  // The site's data-loss guard queue (one serial run per page key).
  dataguard::Queue& GuardQueue() { return guard_link_.Queue(); }
  // The live sync that hears of every write (none: no open copies are told).
  void SetLiveNotices(std::shared_ptr<LiveNotices> live) { live_.SetNotices(std::move(live)); }
  // The data writes that wait for recalculated saves (none: nothing waits).
  void SetRecalcWaits(std::shared_ptr<RecalcWaits> waits) { data_.SetRecalcWaits(std::move(waits)); }
  // How long a live-sync stream stays silent before a keep-alive comment
  // (25 s unless set; tests shorten it).
  void SetStreamKeepalive(std::chrono::milliseconds every) { live_.SetStreamKeepalive(every); }
  // The uploads library folder and the same made and resolved (site.h).
  static base::Result<std::string> UploadsLibraryDir() { return site::Site::UploadsLibraryDir(); }
  static base::Result<std::string> ResolvedUploadsLibraryDir() { return site::Site::ResolvedUploadsLibraryDir(); }

 private:
  Server(std::string host, OriginOwner owner, std::shared_ptr<session::Manager> sessions, logging::Logger* log,
         versions::Store* versions, std::string uploads_dir);
  void BuildRoutes();
  // Answers r by the route table, or by the stylesheet route straight away
  // when the table would give r to it unchanged (routes.cc).
  void Dispatch(http::ResponseWriter& w, http::Request& r) const;
  // Stops the helpers shared by Shutdown and Close; the guard queue's
  // running jobs are waited for until deadline at most.
  void StopHelpers(std::chrono::steady_clock::time_point deadline);

  site::Site site_;
  // The components, built over the site in this order.
  page_runtime::PageRuntime runtime_;
  // The live sync, the tabs' stream and save routes and the recovery copies (live/).
  live::Live live_;
  utility_css::Stylesheets stylesheets_;
  upload_library::Library uploads_;
  document_actions::Actions actions_;
  page_calls::PageCalls calls_;
  // The data-loss guard, its queue and what it last saw (guard_link/).
  guard_link::GuardLink guard_link_;
  // The page helper bus and program access (programs/).
  programs::Programs programs_;
  http::Router router_;
  http::Handler stylesheet_route_;  // the table's handler of the stylesheet route
  http::Handler file_route_;        // and of the file route
  http::Handler runtime_route_;     // and of the runtime's files
  http::Handler handler_;

  // Asks the person for read access and holds the site's one prompt slot.
  std::shared_ptr<read_access::Broker> broker_;
  // Folders whose trust request was declined, and auto-registrations.
  folder_trust::TrustRequests trust_requests_;
  folder_trust::OpenRequests open_requests_;
  // The file routes: registered documents, document bytes, assets (assets/).
  assets::Assets assets_;
  // The data reads and writes, the edit engine and the recalculation waits
  // (data/), and the guard's write-back over them and the save road.
  data::Data data_;
  guard_writeback::GuardWriteBack guard_writeback_;
  // The save road, its publication queue and what it last wrote (save/).
  // Declared last, so its publication queue runs out first.
  save::SaveRoad save_;
};

}  // namespace fernwick::server
