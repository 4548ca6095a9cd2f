#include "core/servedhost/host.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "core/servedguard/guard.h"
#include "core/served/service_peer.h"
#include "core/servedfront/file_types.h"
#include "lib/base/filepath.h"
#include "lib/base/quote.h"

namespace fernwick::servedhost {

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

Host::Host(Options o) : opts_(std::move(o)), ring_(std::make_shared<EventRing>(opts_.Ring)) {
  front_cfg_.assets = opts_.Assets;
  front_cfg_.dashboard = opts_.Dashboard;
  front_cfg_.consent = opts_.Consent;
  front_cfg_.workspaceEntry = opts_.WorkspaceEntry;
  front_cfg_.onPageLoad = opts_.OnPageLoad;
  front_cfg_.beforePage = opts_.BeforePage;
  front_cfg_.stranger = opts_.Stranger;
  front_cfg_.heldCopy = opts_.HeldCopy;
  front_cfg_.compileTailwind = opts_.CompileTailwind;
  front_cfg_.serviceAttached = [attached = attached_] { return attached->load(); };
  front_cfg_.pageTokensChanged = [own = opts_.PageTokensChanged, listener = token_listener_](bool urgent) {
    if (own) own(urgent);
    std::lock_guard lk(listener->mu);
    if (listener->listen) listener->listen(urgent);
  };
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
  std::lock_guard lk(peer_mu_);
  peer_ = ServicePeer{url, secret, epoch};
  attached_->store(true);
  return base::Ok();
}

void Host::ClearServicePeer() {
  std::lock_guard lk(peer_mu_);
  peer_ = ServicePeer{};
  attached_->store(false);
}

std::optional<Host::ServicePeer> Host::Peer() const {
  std::lock_guard lk(peer_mu_);
  if (peer_.url.empty()) return std::nullopt;
  return peer_;
}

base::Result<http::Handler> Host::AddRoot(const RootSpec& spec) {
  std::lock_guard lk(mu_);
  if (!opts_.CompileTailwind) return base::Fail("served: no Tailwind compiler; set Options.CompileTailwind");
  for (const auto& f : roots_)
    if (f->id() == spec.ID) return base::Fail(fmt::format("root {} is served twice", base::Quote(spec.ID)));
  auto front = servedfront::RootServer::NewRootServer(spec.ID, spec.Path, spec.PublicHost, front_cfg_);
  if (!front) return base::Fail(front.error());
  (*front)->set_internal_dir(opts_.InternalDir);
  auto writes = std::make_shared<commits::CommitHost>((*front)->base_dir(), spec.ID, (*front)->shared_registry(),
                                                      std::make_shared<servedguard::GuardHooks>(nullptr), nullptr);
  writes->publicHost = spec.PublicHost;
  writes->internalDir = opts_.InternalDir;
  (*front)->set_commits(writes);
  commits_[spec.ID] = std::move(writes);
  roots_.push_back(*front);
  return (*front)->AsHandler();
}

bool Host::RemoveRoot(const std::string& id) {
  {
    std::lock_guard lk(mu_);
    auto it = std::find_if(roots_.begin(), roots_.end(), [&](const auto& f) { return f->id() == id; });
    if (it == roots_.end()) return false;
    roots_.erase(it);
    commits_.erase(id);
  }
  // The folder's page tokens went with it: the kept copy should drop them now.
  front_cfg_.pageTokensChanged(true);
  return true;
}

void Host::Start() {
  std::lock_guard lk(mu_);
  started_ = true;
}

void Host::Close() {
  std::lock_guard lk(mu_);
  started_ = false;
}

std::optional<http::Handler> Host::Handler(const std::string& id) const {
  std::lock_guard lk(mu_);
  for (const auto& f : roots_)
    if (f->id() == id) return f->AsHandler();
  return std::nullopt;
}

std::shared_ptr<commits::CommitHost> Host::Commits(const std::string& id) const {
  std::lock_guard lk(mu_);
  auto it = commits_.find(id);
  return it == commits_.end() ? nullptr : it->second;
}

std::vector<std::string> Host::RootIDs() const {
  std::lock_guard lk(mu_);
  std::vector<std::string> ids;
  for (const auto& f : roots_) ids.push_back(f->id());
  return ids;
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
    return true;
  }
  return false;
}

}  // namespace fernwick::servedhost
