// Site: what one loopback site is, below every component that serves it.
//
// A Site holds the site's own facts (its host names and port, which hosts
// belong to this program, its registry, the process's logger and version
// store, the folders never served, the hooks record and the
// clock) and the checks every route shares: whether a path is internal,
// reading a registered file, the token lookup of a route. Components are
// built with a reference to the Site, never with the server that owns it,
// so a second front (a host of served folders) can build them over its own.
//
// The setters are not locked: call them before the first request. The site
// outlives every component built over it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/system/log/logger.h"
#include "core/pages/session/file.h"
#include "core/pages/session/manager.h"
#include "core/pages/session/root_dir.h"
#include "core/pages/site/clock_source.h"
#include "core/pages/site/guards.h"
#include "core/pages/site/hooks.h"
#include "core/pages/site/recalc_runner.h"
#include "lib/base/error.h"
#include "lib/base/file_identity.h"
#include "lib/http/request.h"
#include "lib/http/response.h"

namespace fernwick::versions {
class Store;
}

namespace fernwick::server::site {

// The error text of a registered document that resolves to a refused location.
inline constexpr std::string_view kErrRefusedLocation = "registered file resolves to a refused location";
// A registered page that is no longer a regular file (a named pipe, a device,
// a folder): refused, never opened for reading in a way that could block.
inline constexpr std::string_view kErrNotRegularFile = "registered file is not a regular file";
// What installed app windows put in their User-Agent.
inline constexpr std::string_view kAppWindowAgent = "FernwickApp/";

class Site {
 public:
  // The site of host ("slug.localhost:port"); owner says whether a host
  // belongs to this program (may be empty); sessions is the site's
  // registry; log and versions are shared by the process (either may be
  // null); uploads_dir is the uploads library ("" when it could not be made).
  Site(std::string host, OriginOwner owner, std::shared_ptr<session::Manager> sessions, logging::Logger* log,
       versions::Store* versions, std::string uploads_dir);
  Site(const Site&) = delete;
  Site& operator=(const Site&) = delete;

  // The site host (the first host name), every host name, and the port
  // parsed from the site host (0 when it has none).
  const std::string& Host() const { return hosts_.front(); }
  const std::vector<std::string>& Hosts() const { return hosts_; }
  int Port() const { return port_; }
  const OriginOwner& Owner() const { return owner_; }
  // The site's registry.
  const std::shared_ptr<session::Manager>& Sessions() const { return sessions_; }
  logging::Logger* log() const { return log_; }
  versions::Store* version_store() const { return versions_; }
  const std::string& InternalDir() const { return internal_dir_; }
  const std::vector<std::string>& PrivateDirs() const { return private_dirs_; }
  const std::string& UploadsDir() const { return uploads_dir_; }
  const Hooks& hooks() const { return hooks_; }
  const ClockSource& clock() const { return *clock_; }
  const std::shared_ptr<RecalcRunner>& recalc_runner() const { return recalc_runner_; }

  void SetInternalDir(std::string dir) { internal_dir_ = std::move(dir); }
  // Appends a folder that is never served; an empty path is ignored.
  void AddPrivateDir(std::string dir);
  void SetHooks(Hooks hooks) { hooks_ = std::move(hooks); }
  // The clock must outlive the site.
  void SetClock(const ClockSource& clock) { clock_ = &clock; }
  void SetRecalcRunner(std::shared_ptr<RecalcRunner> runner) { recalc_runner_ = std::move(runner); }

  // Logs one line when the site has a logger.
  template <typename... Args>
  void Logf(fmt::format_string<Args...> format, Args&&... args) const {
    if (log_) log_->Printf(format, std::forward<Args>(args)...);
  }

  // True when path lies in the version store, the internal folder, a
  // private folder or the uploads library: never served, written or handed
  // to the page bus.
  bool IsInternal(std::string_view path) const;
  // The registered document opened read-only, refused with
  // kErrRefusedLocation when the file actually opened lies outside home,
  // inside an internal folder or below a hidden folder.
  base::Result<session::OpenedFile> OpenRegisteredFile(std::string_view abs_path) const;
  // The bytes of a registered document, refused as OpenRegisteredFile is.
  base::Result<std::string> ReadRegisteredFile(std::string_view abs_path) const;
  // As ReadRegisteredFile, but when the file holds exactly *known sets *same
  // and answers "" without making a copy: the file opened has the identity
  // *known_placed (when given) and the size of *known, or it is compared
  // with *known while it is read.
  base::Result<std::string> ReadRegisteredFileUnless(std::string_view abs_path, const std::string* known,
                                                     bool* same,
                                                     const base::FileIdentity* known_placed = nullptr) const;
  // Ties a token request to the page that makes it ("Document-URL", then
  // "Page-URL"); on false the 403 refusal has been written.
  bool TokenMatchesDocumentURL(http::ResponseWriter& w, const http::Request& r, const session::File& doc) const;
  // The document of the route's token that the request's page may act on;
  // null when not, and the refusal (401 "invalid token" or 403) is written.
  std::shared_ptr<session::File> LookupSession(http::ResponseWriter& w, http::Request& r) const;
  // True for a request of the hidden recalculation browser: the runner's
  // secret in "Wisp-Recalc-Secret", or, when it has none, "Wisp-Recalc-Source"
  // "hidden"; always false without a runner.
  bool IsHiddenRecalcRequest(const http::Request& r) const;
  // The document of an action route's token (LookupSession), refused with
  // the read-access refusal for the hidden recalculation browser and 401
  // when its save permission through a trusted folder lapsed; null when
  // refused (the answer written).
  std::shared_ptr<session::File> ActionDocument(http::ResponseWriter& w, http::Request& r) const;
  // Whether the document's save permission through a trusted folder lapsed.
  bool TrustedWriteRevoked(const session::File& doc) const;
  // The document's history key, settled on first use; the caller holds its
  // write lock. *minted: a new page id was made for the document.
  std::string EnsureHistoryKeyLocked(session::File& doc, std::string_view bytes, bool* minted) const;
  // Both PageCall and PageEvents are set.
  bool OffersCommands() const { return hooks_.PageCall && hooks_.PageEvents; }
  // Both ServiceCall and ServiceEvents are set.
  bool OffersServices() const { return hooks_.ServiceCall && hooks_.ServiceEvents; }
  // The absolute path of the page that asks (its same-host Referer), or "".
  std::string PagePath(const http::Request& r) const;

  // "http://" + the request's host and target: the page address given to hooks.
  static std::string PageURL(const http::Request& r);
  // True for a top-level load (Sec-Fetch-Dest absent, empty or "document")
  // from an installed app window (User-Agent holds "FernwickApp/").
  static bool IsAppWindowDocument(const http::Request& r);
  // The uploads library folder: "uploads" in the program's data folder
  // (platform::AppDataDir).
  static base::Result<std::string> UploadsLibraryDir();
  // UploadsLibraryDir made (0755, with parents) and with links resolved.
  static base::Result<std::string> ResolvedUploadsLibraryDir();

 private:
  std::vector<std::string> hosts_;
  int port_ = 0;
  OriginOwner owner_;
  std::shared_ptr<session::Manager> sessions_;
  logging::Logger* log_ = nullptr;
  versions::Store* versions_ = nullptr;
  std::string internal_dir_;
  std::vector<std::string> private_dirs_;
  std::string uploads_dir_;
  Hooks hooks_;
  const ClockSource* clock_ = &RealClock();
  std::shared_ptr<RecalcRunner> recalc_runner_;
};

}  // namespace fernwick::server::site
