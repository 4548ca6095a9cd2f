#include "core/pages/server/server.h"

#include "core/system/platform/app_data_dir.h"
#include "core/history/loss_guard/guard.h"
#include "core/pages/data/data_write.h"
#include "core/agents/bus/core.h"

#include <sys/stat.h>

#include "core/pages/site/answers.h"
#include "core/pages/server/request_log.h"
#include "core/history/versions/store.h"
#include "lib/base/dirs.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/http/url.h"

namespace fernwick::server {
namespace fp = base::filepath;

Server::Server(std::string host, OriginOwner owner, std::shared_ptr<session::Manager> sessions, logging::Logger* log,
               versions::Store* versions, std::string uploads_dir)
    : site_(std::move(host), std::move(owner), std::move(sessions), log, versions, std::move(uploads_dir)),
      runtime_(site_),
      live_(site_, runtime_,
            {.blocked = [this](const std::string& path) { return programs_.Wire().RelayBlocked(path); },
             .while_allowed = [this](const std::string& path,
                                     const std::function<void()>& fn) { return programs_.Wire().WhileRelayAllowed(path, fn); }}),
      stylesheets_(site_, [this](http::ResponseWriter& w, http::Request& r) { assets_.HandleServeFile(w, r); }),
      uploads_(site_),
      actions_(site_, [this](std::string_view host, std::string page) {
        return runtime_.CanonicalForWrite(host, std::move(page));
      }),
      calls_(site_),
      guard_link_(
          site_,
          [this](const session::File& doc, std::string_view kind, std::string_view title, json::Value data) {
            if (auto* live = live_.notices()) live->NotifyGuard(doc, kind, title, std::move(data));
          },
          [this](std::string_view key, const std::string& path, std::string_view rel) {
            save_.EndProvisional(key, path, rel);
          }),
      programs_(site_, live_,
                {.save = [this](const std::shared_ptr<session::File>& doc,
                                const SaveRequest& req) { return save_.SaveDocument(doc, req); },
                 .history_key_locked = [this](session::File& doc) { return save_.HistoryKeyLocked(doc); },
                 .write_data = [this](const std::shared_ptr<session::File>& doc,
                                      DataWriteInput in) { return data_.WriteData(doc, std::move(in)); }}),
      broker_(read_access::Broker::New(site_.Sessions(), site_.log(), read_access::NativeReadConfirm, site_.clock())),
      trust_requests_(site_, *broker_),
      open_requests_(site_, *broker_,
                     {.project = [this](http::ResponseWriter& w, const http::Request& r,
                                        std::string page) { return runtime_.ProjectForServe(w, r, std::move(page)); },
                      .offline_boot = [this](const http::Request& r,
                                             std::string page) { return assets_.OfflineBoot(r, std::move(page)); }}),
      assets_(site_,
              {.runtime = runtime_,
               .guard_link = guard_link_,
               .live = live_,
               .broker = *broker_,
               .trust_requests = trust_requests_,
               .open_requests = open_requests_},
              {.data_mode = [this](http::ResponseWriter& w, const http::Request& r, std::string_view file,
                                   DataMode* mode) { return data_.DataModeForQuery(w, r, file, mode); },
               .write_read = [this](http::ResponseWriter& w, const http::Request& r, std::string_view bytes,
                                    const DataMode& mode) { data_.WriteRead(w, r, bytes, mode); },
               .sweep_leftovers = [this](session::File& doc,
                                         const std::string& path) { save_.SweepLeftoversOnce(doc, path); }}),
      data_(site_, {.runtime = runtime_, .live = live_, .guard_link = guard_link_, .save = save_},
            [this](http::ResponseWriter& w, http::Request& r, std::string_view request_path,
                   const DataMode& mode) { assets_.ServeFile(w, r, request_path, mode); }),
      guard_writeback_(site_, {.guard_link = guard_link_, .live = live_, .save = save_, .data = data_}),
      save_(site_, {.runtime = runtime_, .live = live_, .guard_link = guard_link_, .actions = actions_},
            {.relay_blocked_for =
                 [this](const std::string& path, std::string_view bytes, bool script_absent) {
                   // (AI plug-ins are only ever carried by script tags: without one, no bytes are looked at)
                   return programs_.Wire().RelayBlockedFor(path, script_absent ? std::string_view() : bytes);
                 },
             .helper_discovery = [this](const std::string& path) { return programs_.Wire().HelperDiscovery(path); },
             .recalc_waits = [this] { return data_.recalc_waits(); }}) {}

std::unique_ptr<Server> Server::NewHosted(std::string host, OriginOwner owner,
                                          std::shared_ptr<session::Manager> sessions, logging::Logger* log,
                                          versions::Store* versions) {
  std::string uploads_dir;
  if (auto dir = site::Site::ResolvedUploadsLibraryDir()) uploads_dir = *dir;
  std::unique_ptr<Server> s(
      new Server(std::move(host), std::move(owner), std::move(sessions), log, versions, std::move(uploads_dir)));
  s->BuildRoutes();
  s->handler_ = HostGate(
      s->site_.Hosts(), s->site_.Owner(),
      LoggingMiddleware(s->site_.log(), [raw = s.get()](http::ResponseWriter& w, http::Request& r) { raw->Dispatch(w, r); }));
  return s;
}

Server::~Server() {
  // The guard queue stops first; a guard job still running keeps the guard.
  guard_link_.Stop(std::chrono::steady_clock::now() + dataguard::kQueueStopLimit);
}

http::Handler Server::Handler() const { return handler_; }

void Server::ServeHTTP(http::ResponseWriter& w, http::Request& r) const { handler_(w, r); }

base::Status Server::Start() { return base::Fail(std::string(kHostedNoListener)); }

void Server::StopHelpers(std::chrono::steady_clock::time_point deadline) {
  // AI edits of the page bus join these steps once they are part of the site.
  broker_->Shutdown();
  programs_.Wire().Shutdown();
  data_.Shutdown();
  save_.Settle();
  save_.CloseSpares();
  guard_link_.Stop(deadline);
}

base::Status Server::Shutdown(const base::Context& ctx) {
  // Without a deadline of its own the shutdown gives running guard jobs the
  // queue's stop limit.
  StopHelpers(ctx.Deadline().value_or(std::chrono::steady_clock::now() + dataguard::kQueueStopLimit));
  return base::Ok();
}

base::Status Server::Close() {
  StopHelpers(std::chrono::steady_clock::now() + dataguard::kQueueStopLimit);
  return base::Ok();
}

void Server::SetHooks(Hooks hooks) {
  site_.SetHooks(std::move(hooks));
  broker_->SetHooks(site_.hooks());
}

void Server::SetSiteLabel(std::string label) {
  broker_->SetLabel(std::move(label));
}

void Server::SetDialogAdvice(std::string advice) { broker_->SetDialogAdvice(std::move(advice)); }

void Server::SetClock(const ClockSource& clock) {
  site_.SetClock(clock);
  broker_->SetClock(clock);
}

}  // namespace fernwick::server
