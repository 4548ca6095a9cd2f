#include "core/livesync/site_link.h"

#include <mutex>

#include "core/livesync/livesync.h"
#include "core/livesync/site_stream.h"
#include "core/server/server.h"
#include "core/server/session/manager.h"

namespace fernwick::livesync {

using server::session::File;

SiteLink::SiteLink(LiveSync& ls, server::Server& srv) : ls_(ls), host_(srv.Host()), sessions_(srv.Sessions()), srv_(&srv) {}

void SiteLink::AcceptServerReplacement(const File& doc, const server::WrittenFile& written) {
  ls_.coord().AcceptServerReplacement(doc, written);
}

bool SiteLink::PublishExternalChange(const File& doc, std::string_view message, std::string_view content,
                                     std::string_view etag) {
  return ls_.coord().PublishExternalChange(doc, message, content, etag);
}

int SiteLink::PublishRecalcRequest(const File& doc, std::string_view message, std::string_view content,
                                   std::string_view etag, std::string_view recalc_id) {
  return ls_.coord().PublishExternalChangeRecalc(doc, message, content, etag,
                                                 RecalcFrame{std::string(recalc_id), std::string(etag)});
}

void SiteLink::PublishSave(const File& doc, std::string_view message, std::string_view content,
                           std::string_view etag, std::string_view save_id) {
  ls_.coord().PublishSave(doc, message, content, etag, save_id);
}

void SiteLink::NotifyWarning(const File& doc, std::string_view message) { ls_.coord().NotifyWarning(doc, message); }

void SiteLink::Lease(const std::shared_ptr<File>& doc) { ls_.coord().Lease(Follow(doc)); }
void SiteLink::Unlease(const File& doc) { ls_.coord().Unlease(doc); }
void SiteLink::Poke(const File& doc) { ls_.coord().PokeWatcher(doc); }

void SiteLink::BroadcastStored(const File& doc, std::string content, std::string_view etag) {
  ls_.coord().BroadcastStored(doc, std::move(content), etag);
}

void SiteLink::NotifyGuard(const File& doc, std::string_view action, std::string_view message,
                           const json::Value& data) {
  ls_.coord().NotifyGuard(doc, action, message, data);
}

bool SiteLink::EmptyPending(const std::string& path) { return ls_.watcher().EmptyPending(path); }

void SiteLink::TrackAsset(const std::string& abs_path, const std::string& url_path, const struct stat& st) {
  {
    std::shared_lock lk(mu_);
    if (!srv_) return;
  }
  ls_.watcher().TrackAsset(shared_from_this(), abs_path, url_path, st);
}

std::unique_ptr<server::LiveStream> SiteLink::OpenStream(const base::Context& ctx, size_t capacity) {
  return std::make_unique<SiteStream>(shared_from_this(), ls_.coord(), ls_.hub(), ctx, capacity);
}

void SiteLink::Relay(const File& doc, std::string page, std::string_view sender, std::string_view etag,
                     std::string_view identity_map) {
  ls_.coord().Relay(doc, std::move(page), sender, etag, identity_map);
}

void SiteLink::BroadcastSaved(const File& doc, std::string page, std::string_view sender) {
  ls_.coord().BroadcastSaved(doc, std::move(page), sender);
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
  ls_.watcher().ForgetSite(this);
  // The site's tabs lose their streams; they reconnect to whatever serves
  // the document next.
  for (const auto& reg : sessions_->Registrations()) ls_.hub().DropSubscribers(reg.path);
}

}  // namespace fernwick::livesync
