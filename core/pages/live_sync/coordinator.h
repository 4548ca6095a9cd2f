// Coordinator: joins the hub and the watcher, so that a document is watched
// on disk exactly as long as somebody follows it (an open stream or a
// page-bus lease), and is the one door through which the document server
// publishes to open tabs. Whatever the hub drops (a stream whose queue was
// full) is removed here, releasing its watch reference exactly once.
//
// Lock order: a document's write lock, then the coordinator's lock, then
// the hub's or the watcher's. Publishing takes no coordinator lock except
// inside Remove.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/pages/live_sync/followed.h"
#include "core/pages/live_sync/hub.h"
#include "core/pages/live_sync/publisher.h"
#include "core/pages/tabs/live_notices.h"

namespace fernwick::server::session {
class File;
class Manager;
}  // namespace fernwick::server::session

namespace fernwick::livesync {

class Watcher;

class Coordinator final : public Publisher {
 public:
  Coordinator(Hub& hub, Watcher& watcher) : hub_(hub), watcher_(watcher) {}

  // Registers the subscriber with the hub, then watches its document. The
  // caller holds the document's write lock.
  AddResult Add(const SubscriberPtr& s, const Followed& doc);
  // A page of the page bus follows the document.
  void Lease(const Followed& doc);
  // That page left.
  void Unlease(const server::session::File& doc);
  // A helper's run on the document ended: it may have written the file.
  void PokeWatcher(const server::session::File& doc);
  // Takes the subscriber out once: watch reference, hub, stream.
  void Remove(const SubscriberPtr& s);
  // Remove for each.
  void Evict(const Dropped& subs);

  // Publishing (the document's path names it to the hub).
  void Relay(const server::session::File& doc, std::string page, std::string_view sender, std::string_view etag,
             std::string_view identity_map);
  void BroadcastSaved(const server::session::File& doc, std::string page, std::string_view sender);
  // The stored page from "file-system"; etag: an ordered page's tag, else "";
  // by: the tab save that wrote it.
  void BroadcastStored(const server::session::File& doc, base::SharedBytes page, std::string_view etag,
                       const StoredBy& by = {});
  void NotifyWarning(const server::session::File& doc, std::string_view message);
  void NotifyGuard(const server::session::File& doc, std::string_view action, std::string_view message,
                   const json::Value& data);
  // An asset notice for every followed document the site's registry holds.
  void NotifyFileChanged(const std::shared_ptr<server::session::Manager>& sessions, std::string_view kind,
                         std::string_view asset_path, std::string_view change, std::string_view stamp) override;
  // True when anyone on either lane got a frame.
  bool PublishExternalChange(const server::session::File& doc, std::string_view message, std::string_view page,
                             std::string_view etag) override;
  // How many live subscribers got the notice with its data.
  int PublishExternalChangeRecalc(const server::session::File& doc, std::string_view message, std::string_view page,
                                  std::string_view etag, const RecalcFrame& recalc);
  void PublishSave(const server::session::File& doc, std::string_view message, std::string_view page,
                   std::string_view etag, std::string_view save_id);
  // The server wrote the document: the hub takes its new identity, the
  // watcher learns what the server wrote.
  void AcceptServerReplacement(const server::session::File& doc, const server::WrittenFile& written);
  // The document at path is gone or not a regular file (the watcher's).
  void MarkAbsent(const std::string& path) override { hub_.MarkAbsent(path); }

 private:
  Hub& hub_;
  Watcher& watcher_;
  std::mutex mu_;
};

}  // namespace fernwick::livesync
