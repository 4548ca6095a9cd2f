#include "core/pages/live_sync/coordinator.h"

#include "core/pages/live_sync/watcher.h"
#include "core/pages/session/file.h"
#include "core/pages/session/manager.h"

namespace fernwick::livesync {

using server::session::File;

AddResult Coordinator::Add(const SubscriberPtr& s, const Followed& doc) {
  std::lock_guard lk(mu_);
  s->doc = doc.file;
  AddResult out = hub_.Add(s);
  watcher_.Watch(doc);
  return out;
}

void Coordinator::Lease(const Followed& doc) {
  std::lock_guard lk(mu_);
  watcher_.Watch(doc);
}

void Coordinator::Unlease(const File& doc) {
  std::lock_guard lk(mu_);
  watcher_.Unwatch(doc);
}

void Coordinator::PokeWatcher(const File& doc) {
  std::lock_guard lk(mu_);
  watcher_.Poke(doc.Path());
}

void Coordinator::Remove(const SubscriberPtr& s) {
  std::lock_guard lk(mu_);
  if (s->removed.exchange(true)) return;
  watcher_.UnwatchPath(s->key, s->doc.get());
  hub_.Remove(s);
  s->Stop();
}

void Coordinator::Evict(const Dropped& subs) {
  for (const auto& s : subs) Remove(s);
}

void Coordinator::Relay(const File& doc, std::string page, std::string_view sender, std::string_view etag,
                        std::string_view identity_map) {
  Evict(hub_.Relay(doc.Path(), std::move(page), sender, etag, identity_map));
}

void Coordinator::BroadcastSaved(const File& doc, std::string page, std::string_view sender) {
  Evict(hub_.BroadcastStored(doc.Path(), std::move(page), sender, "", /*quote_now=*/true));
}

void Coordinator::BroadcastStored(const File& doc, base::SharedBytes page, std::string_view etag, const StoredBy& by) {
  Evict(hub_.BroadcastStored(doc.Path(), std::move(page), "file-system", etag, /*quote_now=*/false, by));
}

void Coordinator::NotifyWarning(const File& doc, std::string_view message) {
  Evict(hub_.NotifyWarning(doc.Path(), message));
}

void Coordinator::NotifyGuard(const File& doc, std::string_view action, std::string_view message,
                              const json::Value& data) {
  Evict(hub_.NotifyGuard(doc.Path(), action, message, data));
}

void Coordinator::NotifyFileChanged(const std::shared_ptr<server::session::Manager>& sessions, std::string_view kind,
                                    std::string_view asset_path, std::string_view change, std::string_view stamp) {
  auto filter = [&sessions](const std::string& path) { return sessions && sessions->LookupByPath(path) != nullptr; };
  Evict(hub_.NotifyFileChanged(filter, kind, asset_path, change, stamp));
}

bool Coordinator::PublishExternalChange(const File& doc, std::string_view message, std::string_view page,
                                        std::string_view etag) {
  ExternalResult r = hub_.PublishExternalChangeWith(doc.Path(), message, page, etag, "", std::nullopt);
  Evict(r.dropped);
  return r.delivered;
}

int Coordinator::PublishExternalChangeRecalc(const File& doc, std::string_view message, std::string_view page,
                                             std::string_view etag, const RecalcFrame& recalc) {
  ExternalResult r = hub_.PublishExternalChangeWith(doc.Path(), message, page, etag, "", recalc);
  Evict(r.dropped);
  return r.with_data;
}

void Coordinator::PublishSave(const File& doc, std::string_view message, std::string_view page,
                              std::string_view etag, std::string_view save_id) {
  ExternalResult r = hub_.PublishExternalChangeWith(doc.Path(), message, page, etag, save_id, std::nullopt);
  Evict(r.dropped);
}

void Coordinator::AcceptServerReplacement(const File& doc, const server::WrittenFile& written) {
  hub_.AcceptServerReplacement(doc.Path());
  watcher_.ServerWrote(doc, written);
}

}  // namespace fernwick::livesync
