#include "core/pages/live_sync/site_link.h"

#include <mutex>

#include "core/pages/live_sync/coordinator.h"
#include "core/pages/live_sync/hub.h"
#include "core/pages/live_sync/site_stream.h"
#include "core/pages/live_sync/watcher.h"
#include "core/pages/server/server.h"
#include "core/pages/session/manager.h"

namespace fernwick::livesync {

using server::session::File;

SiteLink::SiteLink(Hub& hub, Watcher& watcher, Coordinator& coord, server::Server& srv)
    : hub_(hub), watcher_(watcher), coord_(coord), host_(srv.Host()), sessions_(srv.Sessions()), srv_(&srv) {}

void SiteLink::AcceptServerReplacement(const File& doc, const server::WrittenFile& written) {
  coord_.AcceptServerReplacement(doc, written);
}

bool SiteLink::PublishExternalChange(const File& doc, std::string_view message, std::string_view content,
                                     std::string_view etag) {
  return coord_.PublishExternalChange(doc, message, content, etag);
}

int SiteLink::PublishRecalcRequest(const File& doc, std::string_view message, std::string_view content,
                                   std::string_view etag, std::string_view recalc_id) {
  return coord_.PublishExternalChangeRecalc(doc, message, content, etag,
                                                 RecalcFrame{std::string(recalc_id), std::string(etag)});
}

void SiteLink::PublishSave(const File& doc, std::string_view message, std::string_view content,
                           std::string_view etag, std::string_view save_id) {
  coord_.PublishSave(doc, message, content, etag, save_id);
}

void SiteLink::NotifyWarning(const File& doc, std::string_view message) { coord_.NotifyWarning(doc, message); }

void SiteLink::Lease(const std::shared_ptr<File>& doc) { coord_.Lease(Follow(doc)); }
void SiteLink::Unlease(const File& doc) { coord_.Unlease(doc); }
void SiteLink::Poke(const File& doc) { coord_.PokeWatcher(doc); }

void SiteLink::BroadcastStored(const File& doc, base::SharedBytes content, std::string_view etag,
                               server::SaveOrigin origin) {
  coord_.BroadcastStored(doc, std::move(content), etag, StoredBy{origin.save_id, origin.stream_id});
}

void SiteLink::NotifyGuard(const File& doc, std::string_view action, std::string_view message,
                           const json::Value& data) {
  coord_.NotifyGuard(doc, action, message, data);
}

bool SiteLink::EmptyPending(const std::string& path) { return watcher_.EmptyPending(path); }

void SiteLink::TrackAsset(const std::string& abs_path, const std::string& url_path, const struct stat& st) {
  {
    std::shared_lock lk(mu_);
    if (!srv_) return;
  }
  watcher_.TrackAsset(shared_from_this(), abs_path, url_path, st);
}

std::unique_ptr<server::LiveStream> SiteLink::OpenStream(const base::Context& ctx, size_t capacity) {
  return std::make_unique<SiteStream>(shared_from_this(), coord_, hub_, ctx, capacity);
}

void SiteLink::Relay(const File& doc, std::string page, std::string_view sender, std::string_view etag,
                     std::string_view identity_map) {
  coord_.Relay(doc, std::move(page), sender, etag, identity_map);
}

void SiteLink::BroadcastSaved(const File& doc, std::string page, std::string_view sender) {
  coord_.BroadcastSaved(doc, std::move(page), sender);
}

std::optional<std::string> SiteLink::ProjectPage(const File& doc, std::string_view bytes, std::string_view key,
                                                 const std::string& page_url) {
  std::shared_lock lk(mu_);
  if (!srv_) return std::nullopt;
  return srv_->live().ForBrowserFile(doc, bytes, key, page_url);
}

void SiteLink::Detach() {
  {
    std::unique_lock lk(mu_);
    if (!srv_) return;
    srv_ = nullptr;
  }
  watcher_.ForgetSite(this);
  // The site's tabs lose their streams; they reconnect to whatever serves
  // the document next.
  for (const auto& reg : sessions_->Registrations()) hub_.DropSubscribers(reg.path);
}

}  // namespace fernwick::livesync
