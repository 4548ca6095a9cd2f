#include "core/server/server.h"

#include "core/platform/app_data_dir.h"
#include "core/dataguard/guard.h"
#include "core/server/data_write.h"
#include "core/wispruntime/releases.h"
#include "core/wire/core.h"

#include <sys/stat.h>

#include <charconv>

#include "core/server/answers.h"
#include "core/server/request_log.h"
#include "core/versions/store.h"
#include "lib/base/dirs.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/http/url.h"

namespace fernwick::server {
namespace fp = base::filepath;

namespace {

constexpr std::string_view kDocumentURLMismatch = "document URL does not match token";

// The port after the last ":" of host, 0 when there is none or it is not a number.
int ParsePort(std::string_view host) {
  size_t colon = host.rfind(':');
  if (colon == std::string_view::npos) return 0;
  std::string_view digits = host.substr(colon + 1);
  int port = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (ec != std::errc() || ptr != digits.data() + digits.size() || digits.empty()) return 0;
  return port;
}

}  // namespace

std::unique_ptr<Server> Server::NewHosted(std::string host, OriginOwner owner,
                                          std::shared_ptr<session::Manager> sessions, logging::Logger* log,
                                          versions::Store* versions) {
  std::unique_ptr<Server> s(new Server());
  s->hosts_ = {host};
  s->owner_ = std::move(owner);
  s->sessions_ = std::move(sessions);
  s->log_ = log;
  s->versions_ = versions;
  s->runtime_has_page_format_ = wispruntime::SelectedReleaseHas("src/core/page-format.js");
  if (auto dir = ResolvedUploadsLibraryDir()) s->uploads_dir_ = *dir;
  s->InitGuard();
  s->recalc_table_ = std::make_shared<RecalcWaitTable>();
  s->recalc_waits_ = s->recalc_table_;
  s->broker_ = Broker::New(s->sessions_, s->log_, NativeReadConfirm, *s->clock_);
  s->BuildRoutes();
  s->handler_ = HostGate(s->hosts_, s->owner_, LoggingMiddleware(s->log_, s->router_.AsHandler()));
  s->port_ = ParsePort(host);
  return s;
}

Server::~Server() {
  StopGuard(std::chrono::steady_clock::now() + dataguard::kQueueStopLimit);
  if (guard_job_stuck_) {
    // The job still running uses the guard; it ends with the process.
    (void)guard_.release();
  }
}

http::Handler Server::Handler() const { return handler_; }

void Server::ServeHTTP(http::ResponseWriter& w, http::Request& r) const { handler_(w, r); }

base::Status Server::Start() { return base::Fail(std::string(kHostedNoListener)); }

void Server::StopHelpers(std::chrono::steady_clock::time_point deadline) {
  // AI edits of the page bus join these steps once they are part of the site.
  broker_->Shutdown();
  if (wire_) wire_->Shutdown();
  recalc_table_->Shutdown();
  publish_queue_->Settle();
  StopGuard(deadline);
}

void Server::StopGuard(std::chrono::steady_clock::time_point deadline) {
  std::call_once(guard_stop_once_, [&] {
    if (guard_queue_->Stop(deadline)) return;
    guard_job_stuck_ = true;
    Logf("Data guard: a job was still running when the site stopped; not waiting for it");
  });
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

void Server::AddPrivateDir(std::string dir) {
  if (!dir.empty()) private_dirs_.push_back(std::move(dir));
}

void Server::SetHooks(Hooks hooks) {
  hooks_ = std::move(hooks);
  broker_->SetHooks(hooks_);
}

void Server::SetSiteLabel(std::string label) {
  site_label_ = label;
  broker_->SetLabel(std::move(label));
}

void Server::SetDialogAdvice(std::string advice) { broker_->SetDialogAdvice(std::move(advice)); }

bool Server::IsAppWindowDocument(const http::Request& r) {
  std::string dest = r.header.Get("Sec-Fetch-Dest");
  if (!dest.empty() && dest != "document") return false;
  return base::Contains(r.header.Get("User-Agent"), kAppWindowAgent);
}

bool Server::IsInternal(std::string_view path) const {
  if (versions_ && versions_->Contains(path)) return true;
  if (!internal_dir_.empty() && session::EqualOrUnder(path, internal_dir_)) return true;
  for (const auto& dir : private_dirs_)
    if (session::EqualOrUnder(path, dir)) return true;
  return !uploads_dir_.empty() && session::EqualOrUnder(path, uploads_dir_);
}

bool Server::TokenMatchesDocumentURL(http::ResponseWriter& w, const http::Request& r,
                                     const session::File& doc) const {
  const std::string rel = doc.Rel();
  auto refuse = [&] {
    WriteSaveError(w, 403, kDocumentURLMismatch, StatusCodeWord(403), "");
    return false;
  };
  for (std::string_view name : {"Document-URL", "Page-URL"}) {
    std::string value = base::TrimSpace(r.header.Get(name));
    if (value.empty()) continue;
    auto u = http::Parse(value);
    if (!u) return refuse();
    if (!u->scheme.empty() && (u->scheme != "http" || !base::EqualFold(u->host, r.host))) return refuse();
    std::string path = ExtractFilePath(fp::Clean("/" + u->path));
    if (path.starts_with("/")) path.erase(0, 1);
    if (path == ".") path.clear();
    if (path == rel) continue;
    if (path.empty()) return refuse();
    auto abs = ValidatePath(path, sessions_->HomeDir());
    if (!abs || !(session::SamePath(*abs, doc.Path()) || doc.AnsweredByEarlier(*abs))) return refuse();
  }
  return true;
}

base::Result<std::string> Server::UploadsLibraryDir() {
  auto dir = platform::UploadsLibraryDir();
  if (!dir) return base::FailWrap("server", std::move(dir).error());
  return *dir;
}

base::Result<std::string> Server::ResolvedUploadsLibraryDir() {
  std::string dir = TRY(UploadsLibraryDir());
  if (!base::IsDir(dir)) {
    // MkdirAll applies the mode exactly; the library is readable like any folder the person keeps.
    TRY(base::MkdirAll(dir, 0755));
  }
  return fp::EvalSymlinks(dir);
}

}  // namespace fernwick::server
