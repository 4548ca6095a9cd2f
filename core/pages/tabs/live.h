// Live: a site's side of the live sync of its pages. It holds the live sync
// the host program installs (LiveNotices; none: no open copies are told),
// answers the tabs' stream and save routes (GET and POST /_/sync, GET
// /_/live-sync/stream, POST /_/live-sync/save, GET /_/sync/worker.js) and
// the recovery copy routes (GET /_/copies/{token}, GET and PUT
// /_/copies/{token}/{id}, POST /_/copies/{token}/{id}/done), and prepares a
// page as tabs receive it.
//
// Depends on the site and the page runtime; whether the page helper bus
// lets a page's tabs relay it is asked through the RelayGate given at
// construction. The setters are not locked: call them before the first
// request.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/pages/tabs/live_notices.h"
#include "core/pages/tabs/live_stream.h"
#include "core/pages/tabs/sync_frames.h"
#include "core/pages/runtime/page_runtime.h"
#include "core/pages/session/file.h"
#include "core/pages/site/routes.h"
#include "core/pages/site/site.h"
#include "core/history/versions/folder.h"
#include "lib/base/error.h"
#include "lib/base/shared_bytes.h"
#include "lib/http/handler.h"

namespace fernwick::server::live {

// Whether the page helper bus lets a page's tabs relay it: blocked answers
// for the page's path now; while_allowed runs fn only while the relay stays
// allowed and says whether it ran.
struct RelayGate {
  std::function<bool(const std::string& path)> blocked;
  std::function<bool(const std::string& path, const std::function<void()>& fn)> while_allowed;
};

// What a look at a page found missing (Live::ForBrowserFile).
struct KnownAbsent {
  bool projection_words = false;  // wispruntime::kProjectionWords
  bool script_tag = false;        // a script start tag (any case)
};

class Live {
 public:
  Live(const site::Site& site, const page_runtime::PageRuntime& runtime, RelayGate relay);
  Live(const Live&) = delete;
  Live& operator=(const Live&) = delete;

  // The handlers of its routes, by pattern (the site's route table gates them).
  site::RouteHandlers Routes() const;

  // The live sync that hears of every write (none: no open copies are told).
  void SetNotices(std::shared_ptr<LiveNotices> notices) { notices_ = std::move(notices); }
  // The live sync, or null when none is installed.
  LiveNotices* notices() const { return notices_.get(); }
  // How long a stream stays silent before a keep-alive comment (25 s unless
  // set; tests shorten it).
  void SetStreamKeepalive(std::chrono::milliseconds every) { stream_keepalive_ = every; }

  // The page as a tab receives it: serving marks removed, the page id of an
  // "id:" key set, runtime addresses projected for page_url, app scripts live.
  // absent: what a look at bytes found missing, so the steps that would
  // look for it first skip their own look.
  std::string ForBrowserFile(const session::File& doc, std::string_view bytes, std::string_view key,
                             const std::string& page_url, KnownAbsent absent = {}) const;
  // The same for bytes held shared: bytes themselves where a tab receives
  // them as they are (no served mark to remove, no page id to set, no
  // runtime address, and no app script to make live), so that the page is
  // not copied; else ForBrowserFile's page.
  base::SharedBytes ForBrowserShared(const session::File& doc, base::SharedBytes bytes, std::string_view key,
                                     const std::string& page_url, KnownAbsent absent = {}) const;
  // Sends the written page to the document's open copies; origin: the tab
  // save that wrote it (none: another writer). ordered_etag, when the
  // caller knows it: the entity tag the frames of a sheet kept in commit
  // order carry ("" for any other page); else the bytes are looked at for
  // it. REQUIRES: the document's write lock.
  void BroadcastDiskHTMLLocked(const session::File& doc, std::string_view bytes, std::string_view key,
                               SaveOrigin origin = {}, const std::string* ordered_etag = nullptr) const;
  // As BroadcastDiskHTMLLocked, given for_tabs, the page as tabs receive it
  // (ForBrowserFile or ForBrowserShared of bytes), made already.
  void BroadcastProjectedLocked(const session::File& doc, base::SharedBytes for_tabs, std::string_view bytes,
                                SaveOrigin origin = {}, const std::string* ordered_etag = nullptr) const;
  // The registered document of a page address on this site's host (links
  // resolved; a document moved away is found by its earlier path); null
  // when none.
  std::shared_ptr<session::File> ResolvePageURL(const http::Request& r, std::string_view page_url) const;

  // The stream and save routes (sync_routes.cc).
  void HandleLiveSyncStream(http::ResponseWriter& w, http::Request& r) const;
  void HandleLiveSyncSave(http::ResponseWriter& w, http::Request& r) const;
  void HandleSyncWorker(http::ResponseWriter& w, http::Request& r) const;
  // The recovery copy routes (copies_routes.cc).
  void HandleCopies(http::ResponseWriter& w, http::Request& r) const;
  void HandleCopy(http::ResponseWriter& w, http::Request& r) const;
  void HandleCopyDone(http::ResponseWriter& w, http::Request& r) const;

 private:
  void HandleSharedSyncStream(http::ResponseWriter& w, http::Request& r) const;
  // Writes openings, then every frame of the stream until it ends.
  void ServeStream(http::ResponseWriter& w, LiveStream& stream, const std::vector<std::string>& openings) const;
  // The history key of the document's copies (settled from its bytes when
  // unknown). REQUIRES: the write lock.
  std::string CopyKeyLocked(session::File& doc) const;
  // The document's "copies" folder, made (with its history folder) when
  // create is set. REQUIRES: the write lock.
  base::Result<versions::Folder> CopiesRootLocked(session::File& doc, bool create) const;
  template <typename... Args>
  void Logf(fmt::format_string<Args...> format, Args&&... args) const {
    site_.Logf(format, std::forward<Args>(args)...);
  }

  const site::Site& site_;
  const page_runtime::PageRuntime& runtime_;
  RelayGate relay_;
  std::shared_ptr<LiveNotices> notices_;
  std::chrono::milliseconds stream_keepalive_ = kStreamKeepalive;
};

}  // namespace fernwick::server::live
