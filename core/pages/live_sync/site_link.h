// SiteLink: how one site's document server reaches the shared live sync.
//
// The server calls it (as its LiveNotices) about every write; the watcher
// and the coordinator call back into the server through it to project
// pages for the site's tabs and to learn which documents the site holds.
// Detach, when the site closes, waits for calls into the server in
// progress, ends the site's streams and forgets its assets; after it no
// call reaches the server.
#pragma once

#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "core/pages/live_sync/followed.h"
#include "core/pages/live_sync/site.h"
#include "core/pages/tabs/live_notices.h"

namespace fernwick::server {
class Server;
namespace session {
class Manager;
}
}  // namespace fernwick::server

namespace fernwick::livesync {

class Coordinator;
class Hub;
class Watcher;

class SiteLink : public server::LiveNotices, public Site, public std::enable_shared_from_this<SiteLink> {
 public:
  // The shared live sync's hub, watcher and coordinator, and the site's server.
  SiteLink(Hub& hub, Watcher& watcher, Coordinator& coord, server::Server& srv);

  // LiveNotices.
  void AcceptServerReplacement(const server::session::File& doc, const server::WrittenFile& written) override;
  bool PublishExternalChange(const server::session::File& doc, std::string_view message, std::string_view content,
                             std::string_view etag) override;
  int PublishRecalcRequest(const server::session::File& doc, std::string_view message, std::string_view content,
                           std::string_view etag, std::string_view recalc_id) override;
  void PublishSave(const server::session::File& doc, std::string_view message, std::string_view content,
                   std::string_view etag, std::string_view save_id) override;
  void NotifyWarning(const server::session::File& doc, std::string_view message) override;
  void BroadcastStored(const server::session::File& doc, base::SharedBytes content, std::string_view etag,
                       server::SaveOrigin origin) override;
  void NotifyGuard(const server::session::File& doc, std::string_view action, std::string_view message,
                   const json::Value& data) override;
  bool EmptyPending(const std::string& path) override;
  void TrackAsset(const std::string& abs_path, const std::string& url_path, const struct stat& st) override;
  void Lease(const std::shared_ptr<server::session::File>& doc) override;
  void Unlease(const server::session::File& doc) override;
  void Poke(const server::session::File& doc) override;
  std::unique_ptr<server::LiveStream> OpenStream(const base::Context& ctx, size_t capacity) override;
  void Relay(const server::session::File& doc, std::string page, std::string_view sender, std::string_view etag,
             std::string_view identity_map) override;
  void BroadcastSaved(const server::session::File& doc, std::string page, std::string_view sender) override;

  // Site.
  const std::string& Host() const override { return host_; }
  const std::shared_ptr<server::session::Manager>& Sessions() const override { return sessions_; }
  // The document of this site's registry followed through this site.
  Followed Follow(const std::shared_ptr<server::session::File>& doc) { return {doc, shared_from_this()}; }
  // The page as the site's tabs receive it; none once detached.
  std::optional<std::string> ProjectPage(const server::session::File& doc, std::string_view bytes,
                                         std::string_view key, const std::string& page_url) override;
  // The server goes away (see above). Again: nothing.
  void Detach();

 private:
  Hub& hub_;
  Watcher& watcher_;
  Coordinator& coord_;
  const std::string host_;
  const std::shared_ptr<server::session::Manager> sessions_;
  std::shared_mutex mu_;            // held shared by calls into the server
  server::Server* srv_ = nullptr;  // null once detached
};

}  // namespace fernwick::livesync
