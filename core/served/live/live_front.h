// The live routes of one served folder (servedfront::LiveRoutes): the live
// streams, the relay and the folder's helper bus.
//
// Streams. GET /_/live-sync/stream?document-url=... (or page-url) opens the
// stream of one document: "event: cursor\nid: N\ndata: {"seq":N}\n\n", then
// ": connected\n\n", then the hub's frames and ": ping" every 30 s. GET
// /_/sync?s=lane:since:href&s=... (same origin only, 1 to 256 entries) opens
// one stream for many documents: a cursor per entry ({"sub":i,"seq":N} or
// {"sub":i,"error":"not-found"}), the hub's frames each behind "event: sI",
// ": keepalive" every 25 s. Each stream is written by its own request task
// from its own bounded queue (stream_queue.h); the hub only queues.
//
// Relay. POST /_/sync and /_/live-sync/save take a tab's unsaved page
// ("snapshot"; on /live-sync/save also "html") or its saved page
// ("document"), check it, keep the latest unsaved page of an existing
// document in the folder's snapshot store (bounded, see relay.cc), and hand
// it to the live state: a snapshot to the live lane, a document to the
// saved lane. Answers {"success":true} or {"error": ...} with a status.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/served/commits/commit_host.h"
#include "core/served/storage/consent.h"
#include "core/served/front/live_routes.h"
#include "core/served/live/page_floors.h"
#include "core/served/live/root_live.h"
#include "lib/http/handler.h"

namespace fernwick::wire {
class Core;
}

namespace fernwick::servedlive {

inline constexpr std::string_view kRelayOff =
    "live sync relay is off for installed HTML file apps and HTML files with wire helpers or linked agent sessions";
inline constexpr size_t kRelayBodyLimit = 10485760;
inline constexpr int64_t kMaxSince = 9007199254740991;
inline constexpr size_t kMaxSharedEntries = 256;

struct LiveFrontConfig {
  std::string root_id;
  std::shared_ptr<const served::ConsentRegistry> registry;
  std::shared_ptr<RootLive> live;
  // The folder's commit host, held weakly: a front outliving its mount
  // refuses relays (as it does without one).
  std::weak_ptr<commits::CommitHost> commits;
  std::shared_ptr<wire::Core> wire;              // may be null
  http::Handler wire_handler;                    // the bus's routes; empty without a bus
  std::chrono::milliseconds ping{30000};         // single streams
  std::chrono::milliseconds keepalive{25000};    // shared streams
  std::chrono::milliseconds write_limit{2000};   // a stream write's deadline
  // Unix ms for the snapshots kept; empty: the system clock.
  std::function<int64_t()> now;
};

class LiveFront : public servedfront::LiveRoutes {
 public:
  explicit LiveFront(LiveFrontConfig cfg) : cfg_(std::move(cfg)) {}

  void ServeLiveStream(http::ResponseWriter& w, http::Request& r) override;
  base::Status ServeRelay(http::ResponseWriter& w, http::Request& r, std::string_view route) override;
  bool ServeWire(http::ResponseWriter& w, http::Request& r) override;
  void AddWireFacts(const std::string& real_path, json::Object& facts) const override;
  // Whether the relay must stay off for the document a relay request names.
  bool RelayTargetBlocked(const http::Request& r) const;

 private:
  void SharedStream(http::ResponseWriter& w, http::Request& r, const std::vector<std::string>& entries);
  std::optional<std::string> ResolveSharedFile(const http::Request& r, std::string_view href) const;
  int64_t NowMs() const;

  LiveFrontConfig cfg_;
  PageFloors floors_;  // of the pages relays write over
};

// One entry of a shared stream.
struct SharedEntry {
  std::string lane;
  int64_t since = 0;
  std::string href;
};
// "live:0:/a.html" -> {"live", 0, "/a.html"}; none when it does not parse.
std::optional<SharedEntry> ParseSharedEntry(std::string_view s);
// The Last-Event-ID header (else the lastEventId query value) as a whole
// number in 1..2^53-1, else 0 ("1e3" counts as 1000).
int64_t ParseLastEventID(const http::Request& r);
// Whether a shared stream request comes from the folder's own pages.
bool SameOriginStream(const http::Request& r);
// The "Document-URL" header, else "Page-URL".
std::string DocumentURLHeader(const http::Request& r);

}  // namespace fernwick::servedlive
