// LiveSync: the live sync shared by every single-file site of the program:
// one hub, one outside-change watcher and one coordinator, made together at
// start (numbers persisted in ".livesync-seq" in the version store's
// folder), flushed for open sheet pages before stop, then shut down.
//
//   auto ls = livesync::LiveSync::New(&versions, &logger);
//   auto link = ls->ForSite(*srv);            // per site server
//   srv->SetLiveNotices(link);
//   ... when the site closes: link->Detach();
//   at stop: ls->FlushOpenSheets(2s); ls->Shutdown();
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "core/pages/live_sync/coordinator.h"
#include "core/pages/live_sync/hub.h"
#include "core/pages/live_sync/site_link.h"
#include "core/pages/live_sync/watcher.h"

namespace fernwick::livesync {

struct Options {
  WatcherOptions watcher;
  // The hub's time of retention and cursors (null: the system's).
  const base::Clock* hub_clock = nullptr;
  // Start the hub's janitor thread.
  bool janitor = true;
};

class LiveSync {
 public:
  // versions: the version store (its folder holds ".livesync-seq"; may be
  // null: numbers are then not persisted); log may be null.
  static std::unique_ptr<LiveSync> New(versions::Store* versions, logging::Logger* log, Options opts = {});
  ~LiveSync();

  Hub& hub() { return hub_; }
  Watcher& watcher() { return watcher_; }
  Coordinator& coord() { return coord_; }
  logging::Logger* log() const { return log_; }

  // The link of one site server.
  std::shared_ptr<SiteLink> ForSite(server::Server& srv);
  // Sends a flush to every stream of a document whose file holds an
  // ordered sheet, then waits (at most limit) until those streams closed.
  void FlushOpenSheets(std::chrono::milliseconds limit);
  // Ends every stream and stops every thread. Again: nothing.
  void Shutdown();
  // Ends every stream of the document at path.
  void DropSubscribers(const std::string& path) { hub_.DropSubscribers(path); }
  // Something else saw the document at path change.
  void Poke(const std::string& path) { watcher_.Poke(path); }

 private:
  LiveSync(std::string seq_path, versions::Store* versions, logging::Logger* log, const Options& opts);
  logging::Logger* const log_;
  Hub hub_;
  Watcher watcher_;
  Coordinator coord_;
};

}  // namespace fernwick::livesync
