// How written pages reach the document's open copies.
#include "core/pages/tabs/live.h"

#include "core/shared/html_edits/start_tag.h"
#include "core/pages/state/ordered_save.h"
#include "core/history/versions/keys.h"
#include "lib/base/context.h"

namespace fernwick::server::live {

Live::Live(const site::Site& site, const page_runtime::PageRuntime& runtime, RelayGate relay)
    : site_(site), runtime_(runtime), relay_(std::move(relay)) {}

std::string Live::ForBrowserFile(const session::File& doc, std::string_view bytes, std::string_view key,
                                 const std::string& page_url, KnownAbsent absent) const {
  // (ForBrowserShared asks each of these steps whether it changes the page:
  // a step added here is asked there too.)
  // Room for the attributes the page gains, so they go in without a copy.
  std::string page;
  page.reserve(bytes.size() + 256);
  page.append(bytes);
  page = htmlutil::StripToken(std::move(page));
  std::string id;
  if (versions::IDFromKey(key, &id)) page = htmlutil::SetFernwickID(std::move(page), id);
  page = runtime_.ProjectForTabs(std::move(page), page_url, absent.projection_words);
  // The app scripts of a page without a script tag are left as they are.
  if (site_.hooks().AppScripts && !absent.script_tag) page = site_.hooks().AppScripts(base::Background(), doc.Path(), std::move(page), page_url, true);
  return page;
}

base::SharedBytes Live::ForBrowserShared(const session::File& doc, base::SharedBytes bytes, std::string_view key,
                                         const std::string& page_url, KnownAbsent absent) const {
  // Each step of ForBrowserFile, asked whether it would change the bytes.
  std::string id;
  if (!htmlutil::CarriesServedAttrs(bytes) && !versions::IDFromKey(key, &id) &&
      !runtime_.MayProjectForTabs(bytes, page_url, absent.projection_words) &&
      (!site_.hooks().AppScripts || absent.script_tag))
    return bytes;
  return ForBrowserFile(doc, bytes, key, page_url, absent);
}

void Live::BroadcastDiskHTMLLocked(const session::File& doc, std::string_view bytes, std::string_view key,
                                   SaveOrigin origin, const std::string* ordered_etag) const {
  if (!notices_) return;
  const std::string page_url = "http://" + site_.Host() + "/" + doc.Rel();
  BroadcastProjectedLocked(doc, ForBrowserFile(doc, bytes, key, page_url), bytes, origin, ordered_etag);
}

void Live::BroadcastProjectedLocked(const session::File& doc, base::SharedBytes for_tabs, std::string_view bytes,
                                    SaveOrigin origin, const std::string* ordered_etag) const {
  if (!notices_) return;
  notices_->BroadcastStored(doc, std::move(for_tabs), ordered_etag ? *ordered_etag : page_state::StoredEtag(bytes),
                            origin);
}


site::RouteHandlers Live::Routes() const {
  return {
      {"GET /_/sync", [this](http::ResponseWriter& w, http::Request& r) { HandleLiveSyncStream(w, r); }},
      {"GET /_/live-sync/stream", [this](http::ResponseWriter& w, http::Request& r) { HandleLiveSyncStream(w, r); }},
      {"POST /_/sync", [this](http::ResponseWriter& w, http::Request& r) { HandleLiveSyncSave(w, r); }},
      {"POST /_/live-sync/save", [this](http::ResponseWriter& w, http::Request& r) { HandleLiveSyncSave(w, r); }},
      {"GET /_/sync/worker.js", [this](http::ResponseWriter& w, http::Request& r) { HandleSyncWorker(w, r); }},
      {"GET /_/copies/{token}", [this](http::ResponseWriter& w, http::Request& r) { HandleCopies(w, r); }},
      {"GET /_/copies/{token}/{id}", [this](http::ResponseWriter& w, http::Request& r) { HandleCopy(w, r); }},
      {"PUT /_/copies/{token}/{id}", [this](http::ResponseWriter& w, http::Request& r) { HandleCopy(w, r); }},
      {"POST /_/copies/{token}/{id}/done", [this](http::ResponseWriter& w, http::Request& r) { HandleCopyDone(w, r); }},
  };
}

}  // namespace fernwick::server::live
