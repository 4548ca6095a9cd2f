#include "core/served/host/host.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "core/served/commits/commit_errors.h"
#include "core/served/commits/commit_host.h"
#include "core/served/front/front.h"
#include "core/served/host/write_news.h"
#include "core/served/live/root_live.h"
#include "core/served/service_link/link.h"
#include "core/served/guard/guard.h"
#include "core/served/storage/chain_refusals.h"
#include "core/served/storage/service_peer.h"
#include "core/served/answers/file_types.h"
#include "core/served/live/live_front.h"
#include "core/served/bus_view/wire_documents.h"
#include "core/agents/bus/core.h"
#include "lib/http/json_answer.h"
#include "lib/base/filepath.h"
#include "lib/base/quote.h"

namespace fernwick::servedhost {

Options::Options() = default;
Options::Options(const Options&) = default;
Options::Options(Options&&) noexcept = default;
Options& Options::operator=(const Options&) = default;
Options& Options::operator=(Options&&) noexcept = default;
Options::~Options() = default;

bool IgnoredByWatcher(std::string_view rel) {
  size_t start = 0;
  while (start <= rel.size()) {
    size_t slash = rel.find('/', start);
    std::string_view seg = rel.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (seg.starts_with('.') || seg == "node_modules" || seg == "sites-versions" || seg == "tailwindcss" ||
        seg == "Thumbs.db")
      return true;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return false;
}

base::Result<std::optional<FileIdentity>> IdentityOfPath(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::optional<FileIdentity>();
    return base::FailErrno(fmt::format("stat {}", path), errno);
  }
  const int64_t ns = int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
  return std::optional<FileIdentity>(
      FileIdentity{std::to_string(st.st_dev), std::to_string(st.st_ino), st.st_size, std::to_string(ns)});
}

namespace {

// The line a refused bookkeeping path is logged with.
std::string ChainRefusalLine(const served::ChainRefusal& r) {
  return fmt::format("Data-loss protection is off for {}: {}", r.folder, r.text);
}

}  // namespace

Host::Host(Options o)
    : opts_(std::move(o)),
      news_(std::make_unique<WriteNews>()),
      front_cfg_(std::make_unique<servedfront::FrontConfig>()),
      ring_(std::make_shared<EventRing>(opts_.Ring)) {
  if (opts_.WirePolicy) news_->document_saved = opts_.WirePolicy->note_document_saved;
  news_->external_write = opts_.OnExternalWrite;
  if (opts_.Service) {
    link_ = std::make_shared<servicelink::ServiceLink>(
        ring_->epoch(), [ring = ring_](const std::string& root, const std::string& rel) {
          ring->Append([&](const std::string& c) {
            return servedfront::OrderedObject{{"type", "unconfirmed"}, {"root", root}, {"rel", rel}, {"cursor", c}};
          });
        });
  }
  front_cfg_->assets = opts_.Assets;
  front_cfg_->dashboard = opts_.Dashboard;
  front_cfg_->consent = opts_.Consent;
  front_cfg_->workspaceEntry = opts_.WorkspaceEntry;
  front_cfg_->onPageLoad = opts_.OnPageLoad;
  front_cfg_->beforePage = opts_.BeforePage;
  front_cfg_->stranger = opts_.Stranger;
  if (opts_.Log)
    (void)served::SetChainRefusalListener(
        [log = opts_.Log](const served::ChainRefusal& r) { log(ChainRefusalLine(r)); });
  front_cfg_->heldCopy = opts_.HeldCopy;
  front_cfg_->offlineBoot = opts_.OfflineBoot;
  front_cfg_->offline = opts_.Offline;
  front_cfg_->compileTailwind = opts_.CompileTailwind;
  front_cfg_->hooks = opts_.PageHooks;
  front_cfg_->service = link_;
  front_cfg_->onExternalWrite = opts_.OnExternalWrite;
  front_cfg_->documentPolicy = opts_.DocumentPolicy;
  front_cfg_->appServed = opts_.AppServed;
  if (opts_.AppScripts) {
    front_cfg_->appScripts = [project = opts_.AppScripts](const std::string& path, std::string page,
                                                         const std::string& address) {
      return project(path, std::move(page), address, false);
    };
  }
  if (link_) {
    front_cfg_->serviceSecret = [link = link_]() -> std::string {
      return link->detached() ? std::string() : link->CurrentPeer().secret;
    };
  }
  front_cfg_->serviceAttached = [link = link_] {
    return link && link->Attached();
  };
  front_cfg_->pageTokensChanged = [own = opts_.PageTokensChanged, listener = token_listener_](bool urgent) {
    if (own) own(urgent);
    std::lock_guard lk(listener->mu);
    if (listener->listen) listener->listen(urgent);
  };
}

void Host::Heard(std::string_view kind, const std::string& path, std::string_view stored, bool text) const {
  news_->Heard(kind, path, stored, text);
}

Host::~Host() {
  if (opts_.Log) (void)served::SetChainRefusalListener(nullptr);
}

base::Result<std::unique_ptr<Host>> Host::NewHost(Options o) {
  if (o.Assets == nullptr) o.Assets = &servedassets::Product();
  return std::unique_ptr<Host>(new Host(std::move(o)));
}

base::Status Host::SetServicePeer(const std::string& url, const std::string& secret, const std::string& epoch) {
  if (!opts_.Service) return base::Fail("served: the host has no service link");
  if (!served::ValidServicePeer(url, secret, epoch)) {
    return base::Fail("served: not a service peer: a loopback address, a 64-hex secret and a 16-hex epoch");
  }
  link_->SetPeer({url, secret, epoch});
  return base::Ok();
}

void Host::ClearServicePeer() {
  if (link_) link_->SetPeer({});
}

std::optional<Host::ServicePeer> Host::Peer() const {
  if (!link_) return std::nullopt;
  servicelink::Peer p = link_->CurrentPeer();
  if (p.url.empty()) return std::nullopt;
  return ServicePeer{p.url, p.secret, p.epoch};
}

namespace {

// The front's way to the folder's commit host; a folder unmounted since
// answers as moved.
servedfront::HistoryWrites HistoryWritesOf(const std::shared_ptr<commits::CommitHost>& writes,
                                           std::shared_ptr<servedguard::GuardLive> guard,
                                           const std::optional<wire::Policy>& policy) {
  servedfront::HistoryWrites h;
  h.commit = [weak = std::weak_ptr<commits::CommitHost>(writes)](commits::CommitRequest& req, std::string_view lane,
                                                                  std::string_view origin,
                                                                  const std::string& path)
      -> base::Result<commits::CommitResult> {
    std::shared_ptr<commits::CommitHost> host = weak.lock();
    if (!host) return base::Fail(commits::MovedOrDeleted());
    return host->CommitLocked(req, lane, origin, path);
  };
  h.guard = std::move(guard);
  if (policy) h.noteDocumentSaved = policy->note_document_saved;
  return h;
}

}  // namespace

void Host::DetachService(bool on) {
  if (link_) link_->SetDetached(on);
}

void Host::SetSyncSink(servicelink::SyncSink sink) {
  if (link_) link_->SetSyncSink(std::move(sink));
}

size_t Host::UnconfirmedCount() const { return link_ ? link_->unconfirmed().Size() : 0; }

base::Result<http::Handler> Host::AddRoot(const RootSpec& spec) {
  if (!opts_.CompileTailwind) return base::Fail("served: no Tailwind compiler; set Options.CompileTailwind");
  // The id is held while the folder's front is built outside the lock:
  // requests and other mounts go on meanwhile.
  {
    std::lock_guard lk(mu_);
    if (fronts_.contains(spec.ID) || adding_.contains(spec.ID)) {
      return base::Fail(fmt::format("root {} is served twice", base::Quote(spec.ID)));
    }
    adding_.insert(spec.ID);
  }
  auto built = BuildRoot(spec);
  std::lock_guard lk(mu_);
  adding_.erase(spec.ID);
  if (!built) return base::Fail(built.error());
  Built& b = *built;
  if (b.bus) wires_[spec.ID] = b.bus;
  commits_[spec.ID] = std::move(b.writes);
  lives_[spec.ID] = std::move(b.live);
  fronts_[spec.ID] = b.front;
  roots_.push_back(b.front);
  return b.front->AsHandler();
}

base::Result<Host::Built> Host::BuildRoot(const RootSpec& spec) {
  auto front = servedfront::RootServer::NewRootServer(spec.ID, spec.Path, spec.PublicHost, *front_cfg_);
  if (!front) return base::Fail(front.error());
  (*front)->set_internal_dir(opts_.InternalDir);
  served::ForgetChainRefusals((*front)->shared_registry()->base_real());
  servedlive::RootLiveConfig live_cfg;
  live_cfg.id = spec.ID;
  live_cfg.releases = std::make_shared<const wispruntime::Table>((*front)->releases());
  if (opts_.KeptApart) live_cfg.kept_apart = [kept = opts_.KeptApart, id = spec.ID] { return kept(id); };
  if (opts_.Service) {
    live_cfg.notices = [ring = ring_, id = spec.ID](const std::string& rel, json::Value payload) {
      ring->AppendNotice(id, rel, std::move(payload));
    };
    live_cfg.attached = [link = link_] { return link->Attached(); };
  }
  auto live = std::make_shared<servedlive::RootLive>(servedlive::Hub(), std::move(live_cfg));
  auto guard = std::make_shared<servedlive::LiveGuard>(live, !spec.PublicHost.empty());
  auto writes = std::make_shared<commits::CommitHost>((*front)->base_dir(), spec.ID, (*front)->shared_registry(),
                                                      std::make_shared<servedlive::LiveHooks>(live, guard), nullptr);
  writes->publicHost = spec.PublicHost;
  writes->internalDir = opts_.InternalDir;
  writes->service = link_;
  if (opts_.AppScripts) {
    writes->appScripts = [project = opts_.AppScripts](const std::string& path, std::string_view html,
                                                      const std::string& url) {
      return project(path, std::string(html), url, true);
    };
  }
  if (opts_.Log) writes->log = [log = opts_.Log](const std::string& line) { log(line); };
  (*front)->set_history_writes(HistoryWritesOf(writes, guard, opts_.WirePolicy));
  servedlive::LiveFrontConfig routes;
  routes.root_id = spec.ID;
  routes.registry = (*front)->shared_registry();
  routes.live = live;
  routes.commits = writes;
  std::shared_ptr<wire::Core> bus;
  if (opts_.WirePolicy) {
    auto docs = std::make_shared<const servedwire::WireDocuments>(*front, opts_.InternalDir);
    bus = std::make_shared<wire::Core>(servedwire::WireDocuments::Make(docs), *opts_.WirePolicy, nullptr,
                                       [](http::ResponseWriter& w, int status, std::string_view msg) {
                                         json::Value body = json::Value::MakeObject();
                                         body.Set("error", json::Value(std::string(msg)));
                                         (void)http::WriteJSON(w, status, body);
                                       });
    routes.wire = bus;
    routes.wire_handler = bus->Mux();
  }
  (*front)->set_live(std::make_shared<servedlive::LiveFront>(std::move(routes)));
  servedwatch::WatcherHooks watch;
  watch.change = [ring = ring_, id = spec.ID](const std::string& event, const std::string& rel) {
    ring->AppendChange(id, event, rel);
  };
  watch.file_changed = [live](const std::string& event, const std::string& rel, const servedwatch::WatchEntry& e) {
    const int64_t ms = event == "unlink" ? std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::system_clock::now().time_since_epoch())
                                               .count()
                                         : e.mtime_ns / 1'000'000;
    live->NotifyFileChanged(rel, event, std::to_string(ms));
  };
  watch.catch_up = [base = (*front)->base_dir(), guard](const std::string& rel, const std::string& bytes) {
    servedguard::CatchUpOutsideEdit(base, rel, bytes, guard.get());
  };
  // A page changed outside is shown to the live-room service (which may
  // rebase it) on the watchers' task, and its news passed on.
  if (link_ || news_->external_write) {
    watch.observe = [weak = std::weak_ptr<commits::CommitHost>(writes), news = *news_](const std::string& event,
                                                                                      const std::string& rel) {
      if (auto c = weak.lock()) news.Observed(*c, event, rel);
    };
  }
  // Primed here, outside the host's lock; the watch set has its own.
  watchers_.Add(std::make_shared<servedwatch::RootWatcher>(spec.ID, (*front)->base_dir(), std::move(watch)));
  // Every outcome goes on the ring (finishing its op record); a page
  // committed while the service is detached waits for its confirmation.
  writes->events = [ring = ring_, link = link_, registry = (*front)->shared_registry()](
                       const commits::CommitRecord& rec) {
    std::string cursor = ring->RecordCommit(rec.OpID, rec.RootID, rec.Kind, rec.Name, rec.Outcome, rec.Checksum);
    if (link && link->detached() && rec.Outcome == commits::kCommitted && commits::IsPageDocument(rec.Name)) {
      if (auto path = registry->ResolveControlWrite(rec.Name)) link->MarkUnconfirmed(*path, rec.RootID, rec.Name);
    }
    return cursor;
  };
  if (link_) link_->SetRoot(spec.ID, (*front)->base_dir());
  (*front)->set_commits(writes);
  return Built{*front, std::move(writes), std::move(live), std::move(bus)};
}

bool Host::RemoveRoot(const std::string& id) {
  {
    std::lock_guard lk(mu_);
    if (!fronts_.erase(id)) return false;
    std::erase_if(roots_, [&](const auto& f) { return f->id() == id; });
    if (auto c = commits_.find(id); c != commits_.end()) c->second->DropSpares();
    commits_.erase(id);
    lives_.erase(id);
    watchers_.Remove(id);
    if (auto it = wires_.find(id); it != wires_.end()) {
      it->second->Shutdown();
      wires_.erase(it);
    }
  }
  if (link_) link_->DropRoot(id);
  // The folder's page tokens went with it: the kept copy should drop them now.
  front_cfg_->pageTokensChanged(true);
  return true;
}

void Host::Start() {
  std::lock_guard lk(mu_);
  if (!started_) {
    sweep_.Start();
    watchers_.Start();
  }
  started_ = true;
}

void Host::Close() {
  std::lock_guard lk(mu_);
  sweep_.Stop();
  watchers_.Stop();
  for (auto& [id, bus] : wires_) bus->Shutdown();
  // (Versions of pages saved just now are kept before the process ends.)
  for (auto& [id, writes] : commits_) {
    writes->KeepWaitingVersions();
    writes->DropSpares();
  }
  started_ = false;
}

std::shared_ptr<wire::Core> Host::Wire(const std::string& id) const {
  std::lock_guard lk(mu_);
  auto it = wires_.find(id);
  return it == wires_.end() ? nullptr : it->second;
}

std::shared_ptr<servedlive::RootLive> Host::Live(const std::string& id) const {
  std::lock_guard lk(mu_);
  auto it = lives_.find(id);
  return it == lives_.end() ? nullptr : it->second;
}

std::optional<http::Handler> Host::Handler(const std::string& id) const {
  std::lock_guard lk(mu_);
  auto it = fronts_.find(id);
  if (it == fronts_.end()) return std::nullopt;
  return it->second->AsHandler();
}

std::shared_ptr<commits::CommitHost> Host::Commits(const std::string& id) const {
  std::lock_guard lk(mu_);
  auto it = commits_.find(id);
  return it == commits_.end() ? nullptr : it->second;
}

base::Result<std::vector<servedfront::VersionRow>> Host::Versions(const std::string& id, const std::string& rel,
                                                                  const std::string& cursor, int64_t limit) const {
  std::shared_ptr<servedfront::RootServer> front = Front(id);
  if (!front) return base::Failf("served: root {} is not served", base::Quote(id));
  return front->Versions(rel, cursor, limit);
}

std::vector<std::string> Host::RootIDs() const {
  std::lock_guard lk(mu_);
  std::vector<std::string> ids;
  for (const auto& f : roots_) ids.push_back(f->id());
  return ids;
}

std::vector<std::string> Host::RefusedChains(const std::string& id) const {
  std::vector<std::string> out;
  if (std::shared_ptr<servedfront::RootServer> front = Front(id))
    for (served::ChainRefusal& r : served::ChainRefusalsOf(front->shared_registry()->base_real()))
      out.push_back(std::move(r.path));
  return out;
}

std::vector<std::shared_ptr<servedfront::RootServer>> Host::Roots() const {
  std::lock_guard lk(mu_);
  return roots_;
}

bool Host::PublishExternalChange(const std::string& path, std::string_view) {
  if (path.empty()) return false;
  auto real = base::filepath::EvalSymlinks(path);
  const std::string resolved = real ? *real : path;
  for (const auto& f : Roots()) {
    const std::string& base = f->base_dir();
    if (resolved.size() <= base.size() + 1 || !resolved.starts_with(base + "/")) continue;
    const std::string rel = resolved.substr(base.size() + 1);
    if (IgnoredByWatcher(rel) || !servedfront::PageDocName(rel)) return false;
    // Open copies of the page hear of it through the live hub once it is
    // built; the live-room service follows the ring.
    ring_->AppendChange(f->id(), "change", rel);
    if (link_ && link_->Attached()) {
      if (auto c = Commits(f->id())) {
        (void)observers_.Go([weak = std::weak_ptr<commits::CommitHost>(c), rel] {
          if (auto h = weak.lock()) (void)h->ObserveOutside("change", rel);
        });
      }
    }
    return true;
  }
  return false;
}

}  // namespace fernwick::servedhost
