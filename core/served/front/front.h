// The HTTP front of one served folder: built once when the folder is
// mounted, then handed every request whose Host names the folder.
//
// ServeHTTP puts the frame policy on every answer first, runs the gate and
// picks exactly one route by a fixed order of tests: the folder's files,
// pages and listings, the product's favicons, listing stylesheet and
// page-runtime files, held conflict copies and the shared worker scripts.
// A page is sent with its entity tag and, when it may save, its save token;
// pages save through "/_/save" and read their meta; a page's versions,
// restores and data-loss guard, its data interface and its live streams are
// answered here; uploads, document actions, page state and calls are
// page_routes.h. Handlers return an error instead of answering when a path
// or file fails; the dispatcher answers it with ServeError (400 "Bad
// request", 403 "Access denied", 404 "File not found", otherwise "Internal
// server error"). Every field is fixed before the first request, so any
// number of requests may run at once.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/served/commits/commit_host.h"
#include "core/served/page_tokens/token_store.h"
#include "core/served/storage/consent.h"
#include "core/served/answers/data_answers.h"
#include "core/served/answers/data_write.h"
#include "core/system/watch/kept_files.h"
#include "core/served/answers/stylesheets.h"
#include "core/served/assets/product_fs.h"
#include "core/served/answers/gate.h"
#include "core/served/answers/history_writes.h"
#include "core/served/front/live_routes.h"
#include "core/served/answers/page_hooks.h"
#include "core/served/answers/version_history.h"
#include "core/served/service_link/link.h"
#include "core/served/answers/page_cache.h"
#include "core/served/answers/written_tags.h"
#include "core/served/answers/save_request.h"
#include "core/carried/page_runtime/releases.h"
#include "lib/base/error.h"
#include "lib/http/handler.h"
#include "lib/json/value.h"

namespace fernwick::servedfront {

// What a front is built with: the host's settings and hooks. Any hook may
// be absent; its users then skip the step.
struct FrontConfig {
  const servedassets::ProductFS* assets = nullptr;  // required
  // The dashboard's base address ("http://fernwick.localhost:PORT"), for
  // the frame-ancestors policy; empty: only 'self'.
  std::string dashboard;
  // Home and the program's own folders, for the consent registry.
  served::ConsentPolicy consent;
  // Where a page load of "/" goes; an empty answer means no redirect.
  std::function<std::string(const std::string& root_id)> workspaceEntry;
  // Told after a page load was served (root id, path relative to the folder).
  std::function<void(const std::string& root_id, const std::string& rel)> onPageLoad;
  // Told before a page load is served (root id, real path).
  std::function<void(const std::string& root_id, const std::string& path)> beforePage;
  // Whether a document (real path) is a stranger's page.
  std::function<bool(const std::string& path)> stranger;
  // The Content-Security-Policy of an installed app's document (real path,
  // the address it was loaded at); empty adds none.
  std::function<std::string(const std::string& path, const std::string& address)> documentPolicy;
  // An app window's page load of an installed app's document (the folder's
  // real path, the page's real path, its bytes as read, the bytes as they
  // go out, the address, the request's "X-Wisp-Load"): the load's served
  // token ("X-Wisp-Served", the one asked for when the core can give it) and
  // a script policy sent as one more Content-Security-Policy; either may be
  // empty, and then its header is not sent.
  std::function<std::pair<std::string, std::string>(const std::string& folder, const std::string& path,
                                                    std::string_view read, std::string_view sent,
                                                    const std::string& address, std::string_view asked)>
      appServed;
  // An installed app's page rewritten for a frame of another origin (real
  // path, page bytes, address).
  std::function<std::string(const std::string& path, std::string page, const std::string& address)> appScripts;
  // The stored other side of a held sync conflict: a path relative to the
  // folder, or none.
  std::function<std::optional<std::string>(const std::string& root_id, const std::string& rel)> heldCopy;
  // Compiles a page's utility stylesheet (markup in); empty: the stylesheet
  // route is not built.
  std::function<base::Result<std::string>(const std::string& markup)> compileTailwind;
  // Told after every change of the folder's page tokens that the kept copy
  // should see (urgent: a removal); must only signal.
  std::function<void(bool urgent)> pageTokensChanged;
  // The current peer secret of the attached live-room service; empty (or
  // absent) while none is attached.
  std::function<std::string()> serviceSecret;
  // The link to the live-room service; requests it serves are forwarded to
  // it while it is attached (forward.h). Null: nothing is forwarded.
  std::shared_ptr<servicelink::ServiceLink> service;
  // Whether a live-room service is attached now (absent: never).
  std::function<bool()> serviceAttached;
  // Told of a change of a page that did not come from the page's own copy
  // (real path, the page's bytes): a program's data write, or the outside
  // edit a page's data write replaced.
  std::function<void(const std::string& real_path, std::string_view bytes)> onExternalWrite;
  // Adds the offline boot to a page load (absent: pages unchanged).
  std::function<std::string(std::string page)> offlineBoot;
  // Answers a request under "/_/offline/" for the page origin of the host
  // named; false when it answered nothing (absent: never).
  std::function<bool(http::ResponseWriter& w, http::Request& r, std::string_view host)> offline;
  // The program's side of page calls, app actions and unsaved reports.
  PageHooks hooks;
};

// The refusal of a data-interface write from a page without its token.
inline constexpr std::string_view kSaveTokenRequired =
    R"({"error":"Save-Token required","message":"A page writes JSON only with the target file's Save-Token header."})";

class RootServer : public std::enable_shared_from_this<RootServer> {
 public:
  // Builds the front of one folder: loads the runtime releases from the
  // assets, scans the folder's consent registry, reads both worker scripts
  // and makes the frame policy. Fails when the assets lack either.
  static base::Result<std::shared_ptr<RootServer>> NewRootServer(std::string root_id, const std::string& path,
                                                                 std::string public_host, const FrontConfig& cfg);

  // The dispatcher.
  void ServeHTTP(http::ResponseWriter& w, http::Request& r);
  // ServeHTTP as a handler (keeps the front alive).
  http::Handler AsHandler();

  const std::string& id() const { return id_; }
  // The folder's real path.
  const std::string& base_dir() const { return base_dir_; }
  const std::string& public_host() const { return public_host_; }
  const std::string& frame_policy() const { return frame_policy_; }
  const served::ConsentRegistry& registry() const { return *registry_; }
  // The program's hooks for page calls, app actions and unsaved reports.
  const PageHooks& hooks() const { return cfg_.hooks; }
  const std::shared_ptr<const served::ConsentRegistry>& shared_registry() const { return registry_; }
  // The core's configuration folder; set once by the host before serving.
  void set_internal_dir(std::string dir) { internal_dir_ = std::move(dir); }
  // The live streams, relay and helper bus; set once by the host before
  // serving (until then those routes answer 501).
  void set_live(std::shared_ptr<LiveRoutes> live) { live_ = std::move(live); }
  // The runtime releases the front carries.
  const wispruntime::Table& releases() const { return releases_; }
  // The folder's commit host, through which page saves write; set once by
  // the host before serving. Without one a save fails and a page load
  // records no observed tag.
  void set_commits(std::weak_ptr<commits::CommitHost> c) { commits_ = std::move(c); }
  std::shared_ptr<commits::CommitHost> commits() const { return commits_.lock(); }

  // The gate policy of a request (the alias host's, when it has one).
  OriginPolicy Policy(const http::Request& r) const;

  // Page save tokens (see core/served/page_tokens): the folder's store.
  pagetokens::PageTokenStore& tokens() const { return *tokens_; }
  // The token of a page path, made on first use; empty when refused.
  std::string TokenFor(std::string_view rel) const { return tokens_->Mint(rel); }
  // Whether the attached live-room service sent the request: never through
  // an alias host; else "Authorization: Bearer <its current secret>".
  bool FromService(const http::Request& r) const;
  // The token a request carries: the route token and the Save-Token header
  // must agree when both are given; either alone counts. None on a clash.
  std::optional<std::string> RequestToken(const http::Request& r, std::string_view route_token) const;
  // Whether a page path names the token's document (at token_rel), or one
  // of its previous paths that no longer exists.
  bool NamesTokenPage(std::string_view token, std::string_view token_rel, std::string_view page) const;
  // The check of page writes: the relative path to write, or none. Without
  // a public host, or for the service, no token is needed.
  std::optional<std::string> AuthorizePageTarget(const http::Request& r, std::string_view route_token,
                                                 std::string_view target, std::string_view page_url) const;
  // The check of data-interface writes: a request no browser page sent
  // passes; else as AuthorizePageTarget with the header token. A refusal is
  // answered here (403 kSaveTokenRequired).
  bool AuthorizeAPIWrite(http::ResponseWriter& w, const http::Request& r, std::string_view target) const;
  // Whether a page file (by name and real path) is a stranger's page.
  bool StrangerPage(const std::string& path) const;

  // Route handlers; each answers or returns the error to answer.
  base::Status Serve(http::ResponseWriter& w, http::Request& r, bool system);
  base::Status ServeDirListing(http::ResponseWriter& w, http::Request& r, const std::string& folder);
  // Answers a kept file of the folder, asked for by the decoded path.
  void SendKept(http::ResponseWriter& w, http::Request& r, std::string_view path,
                std::shared_ptr<const filewatch::KeptFile> kept);
  base::Status ServeFavicon(http::ResponseWriter& w, http::Request& r, std::string_view name);
  base::Status ServeTemplate(http::ResponseWriter& w, http::Request& r, std::string_view escaped);
  base::Status ServeRuntimeAsset(http::ResponseWriter& w, http::Request& r);
  base::Status ServeTheirs(http::ResponseWriter& w, http::Request& r);
  // A page load: the stored document with its entity tag, the runtime
  // projected and, for a page that may save, its save token.
  base::Status ServeHtml(http::ResponseWriter& w, http::Request& r, const std::string& path, const std::string& rel);
  // The page with hosted runtime addresses pointed at the carried copies;
  // may set Wisp-Runtime-Unavailable.
  std::string ProjectServed(http::ResponseWriter& w, const http::Request& r, std::string page) const;
  // The save route (route_token: the token in the path, or empty).
  base::Status ServeSave(http::ResponseWriter& w, http::Request& r, std::string_view route_token);
  // The If-Match of a page against the document at path (its lock held):
  // none when it still matches. logical_now: the document's logical bytes
  // as the caller read them under the lock, or null to read them here;
  // tag_now, when not empty, their entity tag (known without hashing them).
  std::optional<SaveConflict> JudgeIfMatch(const std::string& path, const std::string& name,
                                           std::string_view if_match, const std::string* logical_now = nullptr,
                                           std::string_view tag_now = {}) const;
  // The answer of a conflict: 412 {"msg","msgType","code","etag",...}, or
  // 500 when the document could not be read.
  base::Status WriteConflict(http::ResponseWriter& w, const http::Request& r, const std::string& name,
                             const SaveConflict& c) const;
  // The meta route (token: the token in the path, or empty).
  base::Status ServeMeta(http::ResponseWriter& w, http::Request& r, std::string_view token) const;
  // The facts of a document for the meta route; none when it cannot be read.
  std::optional<json::Value> MetaDocument(const std::string& name, std::string_view token) const;

  // A page's history: its versions, one version, restoring one, and the
  // data-loss guard's event and choices (version_routes.cc,
  // restore_route.cc, data_loss_routes.cc). rest is the path after the
  // route's prefix; each answers every case itself.
  void set_history_writes(HistoryWrites h) { history_ = std::move(h); }
  base::Status ServeVersions(http::ResponseWriter& w, http::Request& r, std::string_view rest);
  base::Status ServeVersion(http::ResponseWriter& w, http::Request& r, std::string_view rest);
  base::Status ServeRestore(http::ResponseWriter& w, http::Request& r, std::string_view rest);
  base::Status ServeDataLossGet(http::ResponseWriter& w, http::Request& r, std::string_view token);
  base::Status ServeDataLossPost(http::ResponseWriter& w, http::Request& r, std::string_view segment);
  // The host's rows of a document's history (see HistoryRows).
  base::Result<std::vector<VersionRow>> Versions(std::string_view doc, std::string_view cursor, int64_t limit) const;
  // The replacement of a document through the commit host's lane for kind
  // ("restore", "guard-restore"). An error that reached the file comes
  // back as the outcome "indeterminate" with its code; an indeterminate
  // result without error becomes an error. REQUIRES: path's lock held.
  base::Result<commits::CommitResult> PublishHostWrite(const std::string& doc, const std::string& path,
                                                       std::string page, bool edit, bool safety,
                                                       std::string_view kind) const;
  // The data interface (data_read_route.cc, data_write_route.cc): reads of
  // a page's data by its api rules tag or by rules in the query, and writes
  // of JSON data back into the page. name is the document; the plain forms
  // decode it once more first.
  base::Status ServeAPIGet(http::ResponseWriter& w, http::Request& r, const std::string& name);
  base::Status ServePlainDataGet(http::ResponseWriter& w, http::Request& r, const std::string& name);
  base::Status ServeAPIWrite(http::ResponseWriter& w, http::Request& r, const std::string& name);
  base::Status ServePlainAPIWrite(http::ResponseWriter& w, http::Request& r, const std::string& name);
  // The data of the page at target by its api rules tag, through its data
  // sidecar; an error for failures answered 500.
  base::Result<APIResult> ServeSiteAPI(const std::string& name, const std::string& target) const;
  // The data the rules text extracts from the page at target.
  APIResult ExtractSiteData(const std::string& name, const std::string& rules, const std::string& target) const;
  // One data write of the page at target (rules: given rules, or null for
  // the page's api rules tag): a refusal, or what was written.
  // REQUIRES: target's path lock held.
  std::pair<std::optional<DataWriteRefusal>, DataWriteOutcome> WriteSiteData(
      const std::string& name, const std::string& target, const dataapi::Value& data, const dataapi::Value* rules,
      std::string_view if_match, DataWriteFlags flags) const;
  // WriteSiteData by the page's api rules tag as a program's document access
  // asks it (serveddocs::ProgramAccess::WriteData), a changed page told to
  // onExternalWrite. REQUIRES: the target's path lock held.
  serveddocs::Outcome<serveddocs::SiteDataWritten> WriteProgramData(const serveddocs::SiteDataRequest& in) const;
  // Forwarding (forward.cc): whether a request (gate path, system flag)
  // goes to the live-room service, and the document it names (may be
  // empty); forwards it, or reports false for the front's own routes.
  std::pair<bool, std::string> ForwardsToService(const http::Request& r, const std::string& path, bool system) const;
  bool ForwardToService(http::ResponseWriter& w, http::Request& r, const std::string& doc);
  // A page the live-room service answered for a frame of the dashboard's
  // workspace (framed_answer.cc): rel is its path in the folder, address
  // the page address as the frame loaded it. A stranger's page gets the
  // "sandbox" policy added to headers and no token; an installed app's page
  // its own policy. Only a page framed by another origin (framed) is
  // rewritten: its app scripts, then its save token on the root tag.
  std::string FramedAnswer(const std::string& rel, const std::string& address, http::Header& headers,
                           std::string body, bool framed) const;
  // Whether the page (document, file path) keeps a live page store.
  base::Result<bool> ComposedHasPageStore(const std::string& doc, const std::string& path) const;

 private:
  RootServer() = default;
  // Row 40 and the rows before it, by the route path and system flag.
  void Route(http::ResponseWriter& w, http::Request& r, const std::string& p, bool system);
  void ServeWorkerScript(http::ResponseWriter& w, http::Request& r, std::string_view script);
  // Locks target, writes data into it and answers (rules_text: the query's
  // rules, or null).
  base::Status ApplySiteData(http::ResponseWriter& w, http::Request& r, const std::string& name,
                             const std::string& target, const dataapi::Value& data, const std::string* rules_text);
  // Builds service_proxy_ (forward.cc).
  void InitServiceProxy();

  std::string id_;
  std::string base_dir_;
  std::string public_host_;
  OriginPolicy own_policy_;  // of public_host_, for requests on no alias host
  FrontConfig cfg_;
  std::shared_ptr<const served::ConsentRegistry> registry_;
  wispruntime::Table releases_;
  std::string sync_worker_;
  std::string sync_data_worker_;
  std::string frame_policy_;
  std::string internal_dir_;
  std::shared_ptr<Stylesheets> stylesheets_;  // none without a compiler
  std::shared_ptr<filewatch::KeptFiles> files_;          // the folder's small files, kept while unchanged
  std::shared_ptr<pagetokens::PageTokenStore> tokens_;
  HistoryWrites history_;
  std::shared_ptr<LiveRoutes> live_;
  http::Handler service_proxy_;  // empty without a service link
  std::weak_ptr<commits::CommitHost> commits_;  // held weakly: the host owns it
  std::unique_ptr<PageLoadCache> page_cache_ = std::make_unique<PageLoadCache>();
  std::unique_ptr<WrittenTags> written_tags_ = std::make_unique<WrittenTags>();
};

// The frame policy for a dashboard address (see FrontConfig::dashboard).
std::string FramePolicy(std::string_view dashboard);
// The error answer of the front for err (see the file comment).
void ServeError(http::ResponseWriter& w, const http::Request& r, const base::Error& err);
// Whether a request is a page load: GET with Sec-Fetch-Dest absent or "document".
bool PageLoad(const http::Request& r);
// Whether a request loads a document: Sec-Fetch-Dest absent, empty or "document".
bool DocumentRequest(const http::Request& r);
// What an app window names itself by in its User-Agent.
inline constexpr std::string_view kAppWindowAgent = "FernwickApp/";
// Whether a request is an app window's load of a document.
bool AppWindowRequest(const http::Request& r);
// The extensions the meta route lists: sorted, with "data-guard-v2" and
// "unsaved-report-v1" for a folder with a public host.
std::vector<std::string> MetaExtensions(bool attached, bool public_host);
// The sorted list with name inserted before the first element not less than it.
std::vector<std::string> WithExtension(const std::vector<std::string>& sorted, std::string_view name);
// Whether a meta request is the page's own discovery: no cross-site fetch,
// and no Origin or exactly "http://" + its Host.
bool SameOriginDiscovery(const http::Request& r);
// Whether a raw query asks for page data: some "&"-separated part whose key
// decodes to exactly "data".
bool HasDataQuery(std::string_view raw_query);
// A request marked as coming through an installed app's own host.
void WithAliasHost(http::Request& r, std::string_view host);
// The alias host of a request, empty when none.
std::string AliasHost(const http::Request& r);
// The name of a "/__templates/NAME" path (one trailing "/" allowed), or none.
std::optional<std::string> TemplateFilename(std::string_view escaped);

}  // namespace fernwick::servedfront
