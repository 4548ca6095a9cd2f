// Assets: the files a site serves. GET /{path...} answers a registered
// document (its markup as the page runtime needs it, the first-open
// snapshot kept), a data read of a page, or a file beside the documents (an
// asset, served only from a folder the site may read, asked of the person
// through the read broker otherwise); GET /_/read/{token} answers a
// document's bytes exactly as on disk.
//
// Holds no state of its own but the last answer of whether the site's read
// grants lapsed: it is built over the site and the components
// it asks (page runtime, guard link, live sync, read broker, folder trust);
// the data reads and the sweep of crash leftovers come as functions.
#pragma once

#include <functional>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/pages/data/data_read.h"
#include "core/pages/folder_trust/open_requests.h"
#include "core/pages/folder_trust/trust_request.h"
#include "core/pages/guard/guard_link.h"
#include "core/pages/tabs/live.h"
#include "core/pages/runtime/page_runtime.h"
#include "core/pages/read_access/broker.h"
#include "core/pages/session/file.h"
#include "core/pages/site/routes.h"
#include "core/pages/site/site.h"
#include "core/system/watch/kept_files.h"
#include "lib/http/handler.h"

namespace fernwick::server::assets {

// What the file routes ask of the data reads and of the save road.
struct Needs {
  // The data mode the query asks for; true when a 400 answer was written.
  std::function<bool(http::ResponseWriter& w, const http::Request& r, std::string_view file, DataMode* mode)>
      data_mode;
  // Answers a data read of bytes read under the write lock or from the file.
  std::function<void(http::ResponseWriter& w, const http::Request& r, std::string_view bytes, const DataMode& mode)>
      write_read;
  // The first time a document is loaded: sweeps the temporary files that a
  // crash left beside it.
  std::function<void(session::File& doc, const std::string& path)> sweep_leftovers;
};

// The components the file routes ask; each outlives Assets.
struct Parts {
  const page_runtime::PageRuntime& runtime;
  const guard_link::GuardLink& guard_link;
  const live::Live& live;
  read_access::Broker& broker;
  const folder_trust::TrustRequests& trust_requests;
  const folder_trust::OpenRequests& open_requests;
};

class Assets {
 public:
  Assets(const site::Site& site, Parts parts, Needs needs);
  Assets(const Assets&) = delete;
  Assets& operator=(const Assets&) = delete;

  // The handlers of its routes, by pattern (the site's route table gates them).
  site::RouteHandlers Routes() const;

  // GET /{path...}: a registered document, else a file beside one.
  void HandleServeFile(http::ResponseWriter& w, http::Request& r) const;
  // GET /_/read/{token}: the document's bytes exactly as on disk.
  void HandleRead(http::ResponseWriter& w, http::Request& r) const;
  // Serves the home-relative path: the page or asset, or with a data mode
  // of kind 1 or 2 its data (a data read never registers a document).
  void ServeFile(http::ResponseWriter& w, http::Request& r, std::string_view request_path,
                 const DataMode& mode) const;
  // The page with the offline boot added when the hook asks for it.
  std::string OfflineBoot(const http::Request& r, std::string page) const;

 private:
  // A data read of a registered document (bytes read under its write lock).
  void ServeRegisteredData(http::ResponseWriter& w, http::Request& r, session::File& doc,
                           const DataMode& mode) const;
  // Answers a registered document's markup prepared for the page runtime.
  void ServeRegistered(http::ResponseWriter& w, http::Request& r, const std::shared_ptr<session::File>& docp) const;
  // Serves the file at the home-relative request path as an asset.
  // With a data mode (not null), the data of the file instead of the file.
  void ServeAsset(http::ResponseWriter& w, http::Request& r, std::string_view request_path,
                  const DataMode* mode = nullptr) const;
  // Serves a plain file (not a page) of a read root that lies below the root
  // with no symbolic link on its way, without resolving its path; false when
  // the whole road must answer.
  bool ServeAssetWithoutLinks(http::ResponseWriter& w, http::Request& r, const std::string& abs) const;
  // Serves an opened asset whose resolved path passed the site's checks
  // (known_real: the file's real path when the caller read it already).
  void ServeOpenedAsset(http::ResponseWriter& w, http::Request& r, const std::string& resolved,
                        const session::OpenedFile& file, const DataMode* mode,
                        const std::string* known_real = nullptr) const;
  // Keeps the plain file at abs (opened as file, with no link on its way)
  // when its answer follows from its name and status alone; null otherwise.
  std::shared_ptr<const filewatch::KeptFile> KeepAsset(const std::string& abs, const session::OpenedFile& file) const;
  // Answers the kept file at abs as ServeOpenedAsset answers the file.
  void ServeKeptAsset(http::ResponseWriter& w, http::Request& r, const std::string& abs,
                      const filewatch::KeptFile& kept) const;
  // Whether a read outside the site's folders is refused before the folder
  // question (the stranger test of the site's documents).
  bool StrangerReadRefused(const http::Request& r) const;
  // Whether the site's read grants have lapsed (the GrantLapsed hook).
  bool GrantLapsed() const;
  std::vector<std::string> SiteDocuments() const;
  template <typename... Args>
  void Logf(fmt::format_string<Args...> format, Args&&... args) const {
    site_.Logf(format, std::forward<Args>(args)...);
  }

  const site::Site& site_;
  Parts parts_;
  Needs needs_;
  // The last GrantLapsed answer, with the numbers it holds under: written
  // under lapse_mu_, read without it (the sequence is odd while one is
  // written, 0 while none was).
  mutable std::mutex lapse_mu_;
  mutable std::atomic<uint64_t> lapse_seq_{0};
  mutable std::atomic<uint64_t> lapse_documents_{0};  // the site's PathsGeneration
  mutable std::atomic<uint64_t> lapse_judged_{0};     // the GrantLapseGeneration hook's number
  mutable std::atomic<bool> lapse_answer_{false};
  // Plain files of the read roots reached with no link on their way, by
  // their path without its leading slash, while nothing on the way changed.
  const std::unique_ptr<filewatch::KeptFiles> kept_;
};

}  // namespace fernwick::server::assets
