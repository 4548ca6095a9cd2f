// What the document server tells the live sync of pages and the waits of
// recalculated data writes.
//
// The save road and the version restore tell a document's other open copies
// about every write; the save route tells data writes that wait for a
// recalculated save how that save ended. A server without a live sync (or
// without recalculation waits) has no open copies to tell: the calls are
// then skipped. Implementations must allow concurrent calls; the road calls
// them with the document's write lock held, so they must never take it.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/pages/tabs/live_stream.h"
#include "core/pages/session/file.h"
#include "lib/base/context.h"
#include "lib/base/shared_bytes.h"
#include "lib/json/value.h"

namespace fernwick::server {

// What the server knows of a file it has just written: the status of the
// written file as its write left it (taken through the written handle, so
// never another program's file) and the hash of its bytes. Either may be
// unknown; then the file is read to learn it.
struct WrittenFile {
  std::optional<struct stat> status;
  std::string hash;
};

// The tab save a stored page comes from: the Save-ID it sent ("" : none)
// and the id of the live-sync stream that tab follows ("" : none). That
// stream hears of its own save without the page (it has the page already);
// every other stream gets the page with the save id.
struct SaveOrigin {
  std::string_view save_id;
  std::string_view stream_id;
};

// The live sync of the site's documents.
class LiveNotices {
 public:
  virtual ~LiveNotices() = default;
  // The server itself replaced the document's file with written: not an
  // outside change.
  virtual void AcceptServerReplacement(const session::File& doc, const WrittenFile& written) = 0;
  // An outside-change notice (a program or a recalculation wrote the page).
  virtual bool PublishExternalChange(const session::File& doc, std::string_view message, std::string_view content,
                                     std::string_view etag) = 0;
  // The outside-change notice of a data write that waits for a
  // recalculation, carrying the request {recalc_id, etag}; answers how many
  // tabs got it with the page (those that can recalculate it).
  virtual int PublishRecalcRequest(const session::File& doc, std::string_view message, std::string_view content,
                                   std::string_view etag, std::string_view recalc_id) {
    (void)recalc_id;
    PublishExternalChange(doc, message, content, etag);
    return 0;
  }
  // A save notice carrying the save's identifier (a page whose live relay is blocked).
  virtual void PublishSave(const session::File& doc, std::string_view message, std::string_view content,
                           std::string_view etag, std::string_view save_id) = 0;
  // A warning notification.
  virtual void NotifyWarning(const session::File& doc, std::string_view message) = 0;
  // The saved page as a stored-page frame from "file-system"; etag is the
  // entity tag of an ordered page, else "". origin: the tab save that wrote
  // it (none: a restore or another writer).
  // The content is shared (frames are made from it later).
  virtual void BroadcastStored(const session::File& doc, base::SharedBytes content, std::string_view etag,
                               SaveOrigin origin) = 0;
  // A data-loss notice ("raised" or "resolved") with its data.
  virtual void NotifyGuard(const session::File& doc, std::string_view action, std::string_view message,
                           const json::Value& data) = 0;
  // True while the file watcher has seen the document emptied on disk and
  // that change has not settled yet.
  virtual bool EmptyPending(const std::string& path) = 0;
  // A stylesheet or script beside a document was served (abs_path, the
  // request's escaped path, the status the serving read): its changes on
  // disk are told to the site's tabs. Without a live sync: nothing.
  virtual void TrackAsset(const std::string& /*abs_path*/, const std::string& /*url_path*/,
                          const struct stat& /*st*/) {}
  // A helper program attached to the document: its file is watched until
  // Unlease. Without a live sync: nothing.
  virtual void Lease(const std::shared_ptr<session::File>& /*doc*/) {}
  virtual void Unlease(const session::File& /*doc*/) {}
  // A helper program ended a request on the document: look at the file now.
  virtual void Poke(const session::File& /*doc*/) {}

  // The stream and save routes of tabs. Without a live sync that takes
  // streams: no stream (null) and nothing relayed.
  // A new stream whose frame queue holds capacity frames; it also ends when ctx ends.
  virtual std::unique_ptr<LiveStream> OpenStream(const base::Context& /*ctx*/, size_t /*capacity*/) {
    return nullptr;
  }
  // A tab's unsaved page relayed to the document's other tabs (live lane).
  virtual void Relay(const session::File& /*doc*/, std::string /*page*/, std::string_view /*sender*/,
                     std::string_view /*etag*/, std::string_view /*identity_map*/) {}
  // A page a tab stored, announced to the other tabs (saved lane).
  virtual void BroadcastSaved(const session::File& /*doc*/, std::string /*page*/, std::string_view /*sender*/) {}
};

// The data writes that wait for a recalculated save.
class RecalcWaits {
 public:
  virtual ~RecalcWaits() = default;
  // Whether any write waits for a save of path at exactly this entity tag.
  virtual bool Matching(const std::string& path, std::string_view etag) = 0;
  // Tells the matching waits how the save ended.
  virtual void SaveFinished(const std::string& path, std::string_view etag, bool success, bool hidden) = 0;
};

}  // namespace fernwick::server
