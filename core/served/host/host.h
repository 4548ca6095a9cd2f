// The served-folder host: the one object through which a core process
// holds every served folder, their fronts and the event ring they share.
//
// NewHost builds the host and its ring (whose epoch is the host's);
// AddRoot mounts one folder and gives its HTTP front, which answers every
// request whose Host is the folder's public host. A host built with
// Options.Service keeps the service link (core/served/service_link): the peer the
// program's runner or the program itself sets, the detached state, the
// documents written while detached (unconfirmed) and the sync sink. Every
// folder's commits are recorded on the ring; a committed page written while
// the link is detached is marked unconfirmed. The host's lock guards its
// folder table only, never held while a folder's front is built or its
// watcher takes its first listing; fronts, the ring and the link guard
// themselves, so requests never take it.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/served/storage/consent.h"
#include "core/served/answers/page_hooks.h"
#include "core/served/answers/version_history.h"
#include "core/served/host/event_ring.h"
#include "core/served/live/snapshot_sweep.h"
#include "core/served/page_tokens/token_store.h"
#include "core/served/watch/watch_set.h"
#include "core/agents/bus/adapters.h"
#include "core/served/service_link/sync_report.h"
#include "lib/base/error.h"
#include "lib/base/thread_set.h"
#include "lib/http/handler.h"

// The host names the pieces of a folder (front, commit host, live state,
// helper bus) and the service link without their definitions: its users
// include the headers of the pieces they use.
namespace fernwick::wire {
class Core;
}
namespace fernwick::servedassets {
class ProductFS;
}
namespace fernwick::servedfront {
class RootServer;
struct FrontConfig;
}
namespace fernwick::commits {
class CommitHost;
}
namespace fernwick::servedlive {
class RootLive;
}
namespace fernwick::servicelink {
class ServiceLink;
}

namespace fernwick::servedhost {

// The host's settings and hooks; every hook but CompileTailwind may be absent.
struct Options {
  // Made, copied, moved and ended in host.cc alone: inline, the two dozen
  // hooks' code took every unit that sets up a host.
  Options();
  Options(const Options&);
  Options(Options&&) noexcept;
  Options& operator=(const Options&);
  Options& operator=(Options&&) noexcept;
  ~Options();

  const servedassets::ProductFS* Assets = nullptr;  // empty: the carried product tree
  std::function<base::Result<std::string>(const std::string& input)> CompileTailwind;
  bool Service = false;           // keep a link to the live-room service (its peer)
  std::string Dashboard;          // "http://fernwick.localhost:PORT"
  served::ConsentPolicy Consent;  // home and the program's own folders
  std::function<std::string(const std::string& root_id)> WorkspaceEntry;
  std::function<void(const std::string& root_id, const std::string& rel)> OnPageLoad;
  std::function<void(const std::string& root_id, const std::string& path)> BeforePage;
  std::function<bool(const std::string& path)> Stranger;
  std::function<std::optional<std::string>(const std::string& root_id, const std::string& rel)> HeldCopy;
  // Adds the offline boot to a page load; absent: pages unchanged.
  std::function<std::string(std::string page)> OfflineBoot;
  // Answers a request under "/_/offline/" for the page origin of the host
  // named; false when it answered nothing. Absent: such paths are the
  // folder's own.
  std::function<bool(http::ResponseWriter& w, http::Request& r, std::string_view host)> Offline;
  std::string InternalDir;
  EventRing::Options Ring;  // the ring's clock and bounds
  // The program's helper-bus policy; with one, every folder gets a page
  // helper bus of its own (its routes under "/_/wire/").
  std::optional<wire::Policy> WirePolicy;
  // Told after every change of any folder's page tokens (urgent: a
  // removal); must only signal (see pagetokens::PageTokenStore).
  std::function<void(bool urgent)> PageTokensChanged;
  // Told when a document changed outside its page (real path, bytes), as
  // when a program writes a page's data.
  std::function<void(const std::string& real_path, std::string_view bytes)> OnExternalWrite;
  // The Content-Security-Policy of an installed app's document (real path,
  // the address it was loaded at); absent or empty adds none.
  std::function<std::string(const std::string& real_path, const std::string& address)> DocumentPolicy;
  // An app window's load of an installed app's document: its served token
  // and script policy (see servedfront::FrontConfig::appServed). Absent:
  // app windows get neither.
  std::function<std::pair<std::string, std::string>(const std::string& folder, const std::string& path,
                                                    std::string_view read, std::string_view sent,
                                                    const std::string& address, std::string_view asked)>
      AppServed;
  // A page as it goes out (real path, bytes, the address it is served at)
  // with an app's outside scripts pointed at their local copies; live for
  // a page pushed to open copies (nothing may be fetched then). Absent:
  // pages go as stored.
  std::function<std::string(const std::string& real_path, std::string page, const std::string& address, bool live)>
      AppScripts;
  // Told, with the folder's id, after a structure operation moved a
  // document or folder (old and new relative paths, folder flag), made a
  // copy (source, copy) or took one out of the folder (relative path,
  // folder flag); the folder's page tokens have followed already.
  std::function<void(const std::string& root_id, const std::string& from, const std::string& to, bool dir)>
      OnStructure;
  std::function<void(const std::string& root_id, const std::string& from, const std::string& to)> OnCopy;
  std::function<void(const std::string& root_id, const std::string& rel, bool dir)> OnRetire;
  // The folder's documents (relative paths) that are not told when a file
  // they may use changed; absent: every document is told.
  std::function<std::vector<std::string>(const std::string& root_id)> KeptApart;
  // The program's side of page calls, app actions and unsaved reports;
  // each may be absent (the core leaves them empty).
  servedfront::PageHooks PageHooks;
  // Where the folders' unanswered failures are told (settles and
  // observations of the live-room service) and, once each, a bookkeeping
  // path the chain rule refused; none: dropped.
  std::function<void(std::string_view line)> Log;
};

// What mounting one folder takes.
struct RootSpec {
  std::string ID;
  std::string Path;
  std::string PublicHost;  // "notes.fernwick.localhost:PORT"
};

struct WriteNews;

class Host {
 public:
  // Builds the host.
  static base::Result<std::unique_ptr<Host>> NewHost(Options o);
  // With Options.Log, stops the logging of refused bookkeeping paths.
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Mounts one folder; gives its front. Fails with "served: no Tailwind
  // compiler; set Options.CompileTailwind", `root "ID" is served twice`, or
  // the front's construction error; nothing is mounted then.
  base::Result<http::Handler> AddRoot(const RootSpec& spec);
  // Unmounts a folder (its page tokens go with it, an urgent token change);
  // false when it was not mounted.
  bool RemoveRoot(const std::string& id);
  // Starts the folder watchers' task and the relay snapshot sweep.
  void Start();
  // Stops what Start started and removes the page files the folders'
  // saves keep to write over next (docwrite::SpareTemps): a clean stop leaves
  // none behind. The folders stay mounted.
  void Close();
  // The folder's front, or none.
  std::optional<http::Handler> Handler(const std::string& id) const;
  // The front of a mounted folder itself (for wrapping it, as an installed
  // app's lens does), or null.
  std::shared_ptr<servedfront::RootServer> Front(const std::string& id) const;
  // The page helper bus of a mounted folder, or null (no policy).
  std::shared_ptr<wire::Core> Wire(const std::string& id) const;
  // The live state of a mounted folder (its streams and notices), or null.
  std::shared_ptr<servedlive::RootLive> Live(const std::string& id) const;
  // The commit host through which every write of a mounted folder's
  // documents goes (its writes judged by the served data-loss guard), or null.
  std::shared_ptr<commits::CommitHost> Commits(const std::string& id) const;
  // The history of a mounted folder's document (see RootServer::Versions):
  // rows newest first after cursor, at most limit (all when negative). The
  // folder is looked up under the host's lock, listed after releasing it.
  base::Result<std::vector<servedfront::VersionRow>> Versions(const std::string& id, const std::string& rel,
                                                              const std::string& cursor, int64_t limit) const;
  // The ids of the mounted folders, in mounting order.
  std::vector<std::string> RootIDs() const;
  // The paths inside a mounted folder's bookkeeping folder that the chain
  // rule refused since it was mounted (a link or a file in the way), oldest
  // first: each turned a protection off. Empty for a folder not mounted.
  std::vector<std::string> RefusedChains(const std::string& id) const;

  // Page save tokens of the mounted folders (none, 0 or false for a folder
  // that is not mounted): every token of a folder; the restore of kept
  // tokens (0 for a folder without a public host); the token of a page
  // (never made here); taking one out; moving one to a new path; and
  // moving one to a page of another folder, the old path kept as previous.
  std::vector<pagetokens::PageToken> PageTokens(const std::string& id) const;
  int RestorePageTokens(const std::string& id, const std::vector<pagetokens::PageToken>& kept) const;
  std::string PageToken(const std::string& id, const std::string& rel) const;
  std::string TakePageToken(const std::string& id, const std::string& rel) const;
  void MovePageToken(const std::string& id, const std::string& from, const std::string& to) const;
  bool TransferPageToken(const std::string& from_id, const std::string& from_rel, const std::string& to_id,
                         const std::string& to_rel) const;
  // Also tells listen of every page-token change from now on (beside
  // Options::PageTokensChanged); it must only signal.
  void SetPageTokensListener(std::function<void(bool urgent)> listen);
  // The live-room service's address as this host knows it.
  struct ServicePeer {
    std::string url;
    std::string secret;
    std::string epoch;
  };
  // Keeps the program's address, bootstrap secret and epoch. Fails with
  // "served: the host has no service link" (no Options.Service) or
  // "served: not a service peer: a loopback address, a 64-hex secret and a
  // 16-hex epoch"; the previous peer stays then.
  base::Status SetServicePeer(const std::string& url, const std::string& secret, const std::string& epoch);
  // Forgets the peer (the program ended).
  void ClearServicePeer();
  // The peer, or none while no program is attached.
  std::optional<ServicePeer> Peer() const;
  // The service link; null for a host built without Options.Service.
  const std::shared_ptr<servicelink::ServiceLink>& Link() const { return link_; }
  // Sets or clears the link's detached state (nothing without a link).
  void DetachService(bool on);
  // The receiver of the service's sync reports (nothing without a link).
  void SetSyncSink(servicelink::SyncSink sink);
  // The documents the service has not confirmed; 0 without a link.
  size_t UnconfirmedCount() const;
  // The forwarding of the dashboard's "/api/" requests to the service's
  // shell interface (dashboard_api.h).
  http::Handler DashboardAPI() const;

  // Passes on a write the live-room service coordinated (write_news.h):
  // kind, write path, the stored bytes and whether they are text.
  void Heard(std::string_view kind, const std::string& path, std::string_view stored, bool text) const;
  // The hooks a folder's structure operations tell after its page tokens
  // followed (Options::OnStructure, OnCopy, OnRetire).
  void NoteStructure(const std::string& id, const std::string& from, const std::string& to, bool dir) const {
    if (opts_.OnStructure) opts_.OnStructure(id, from, to, dir);
  }
  void NoteCopy(const std::string& id, const std::string& from, const std::string& to) const {
    if (opts_.OnCopy) opts_.OnCopy(id, from, to);
  }
  void NoteRetire(const std::string& id, const std::string& rel, bool dir) const {
    if (opts_.OnRetire) opts_.OnRetire(id, rel, dir);
  }

  const std::string& Epoch() const { return ring_->epoch(); }
  EventRing& events() const { return *ring_; }

  // Announces a change someone else made on disk to a served page: true
  // (and a "change" frame on the ring) when path lies in a mounted folder,
  // under no hidden, "node_modules", "sites-versions", "tailwindcss" or
  // "Thumbs.db" segment, and ends in ".html" or ".fernwick" (any case).
  // While the live-room service is attached the page is also shown to it
  // ("change"), on a thread of the host's own (at most 16 at once; more
  // announcements meanwhile are left to the folder's watcher).
  bool PublishExternalChange(const std::string& path, std::string_view bytes);
  // Whether the last write a folder made to the page at path (its real
  // path), or the last change it took in from outside, had exactly these
  // bytes.
  bool WroteLast(const std::string& path, std::string_view bytes) const;

 private:
  explicit Host(Options o);
  std::vector<std::shared_ptr<servedfront::RootServer>> Roots() const;

  // The listener every front's token store tells, settable after mounting.
  struct TokenListener {
    std::mutex mu;
    std::function<void(bool urgent)> listen;
  };

  Options opts_;
  std::unique_ptr<WriteNews> news_;  // from the policy's saved hook and OnExternalWrite
  std::shared_ptr<TokenListener> token_listener_ = std::make_shared<TokenListener>();
  std::unique_ptr<servedfront::FrontConfig> front_cfg_;
  std::shared_ptr<EventRing> ring_;
  // A folder's pieces, built outside the lock by AddRoot.
  struct Built {
    std::shared_ptr<servedfront::RootServer> front;
    std::shared_ptr<commits::CommitHost> writes;
    std::shared_ptr<servedlive::RootLive> live;
    std::shared_ptr<wire::Core> bus;  // null without a policy
  };
  base::Result<Built> BuildRoot(const RootSpec& spec);

  mutable std::mutex mu_;
  std::vector<std::shared_ptr<servedfront::RootServer>> roots_;                 // in mounting order
  std::map<std::string, std::shared_ptr<servedfront::RootServer>> fronts_;     // by root id
  std::set<std::string> adding_;                                                // ids being built by AddRoot
  std::map<std::string, std::shared_ptr<commits::CommitHost>> commits_;  // by root id
  std::map<std::string, std::shared_ptr<servedlive::RootLive>> lives_;    // by root id
  std::map<std::string, std::shared_ptr<wire::Core>> wires_;               // by root id
  bool started_ = false;
  servedlive::SnapshotSweep sweep_;
  servedwatch::WatchSet watchers_;  // one task for every folder's watcher
  std::shared_ptr<servicelink::ServiceLink> link_;  // null without Options.Service
  base::ThreadSet observers_{16};  // announced changes shown to the service (joined first)
};

// A file's identity as the live-room service compares it: device, inode,
// size and modification time (decimal texts but the size).
struct FileIdentity {
  std::string Dev;
  std::string Ino;
  int64_t Size = 0;
  std::string MtimeNs;
};
// The identity of the file at path (links followed); none for a missing
// file; other status failures are returned.
base::Result<std::optional<FileIdentity>> IdentityOfPath(const std::string& path);

// Whether a path relative to a served folder is one its watcher ignores.
bool IgnoredByWatcher(std::string_view rel);

}  // namespace fernwick::servedhost
