// GuardLink: a site's side of the data-loss guard. Every write of a page is
// handed to the guard on the page's queue, a page changed while nobody
// watched is caught up before it is served, the guard reads and keeps
// versions through the page's history, and raised and resolved events are
// told to the page's open tabs through the hook given at construction.
//
// Owns the guard, its bounded queue (one serial run per page key) and the
// hash of the page the guard last saw per history key. Depends on the site
// alone. The owner stops it (Stop) before anything that a guard job may use
// goes away; a job still running at the deadline keeps the guard alive
// until the process ends.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/history/loss_guard/guard.h"
#include "core/history/loss_guard/job_queue.h"
#include "core/pages/session/file.h"
#include "core/pages/site/site.h"
#include "lib/base/shared_bytes.h"
#include "lib/json/value.h"

namespace fernwick::server::guard_link {

// How a write reached the page, as the guard weighs it.
struct Proof {
  bool if_matched = false;
  bool proven_reader = false;
  bool from_page = false;
};

// Tells the document's open tabs of a guard event: kind "raised" or
// "resolved", a title and the event's data.
using TellTabs =
    std::function<void(const session::File& doc, std::string_view kind, std::string_view title, json::Value data)>;
// A history made for a freshly minted page id stops being provisional.
using EndProvisional = std::function<void(std::string_view key, const std::string& path, std::string_view rel)>;

class GuardLink {
 public:
  GuardLink(const site::Site& site, TellTabs tell_tabs, EndProvisional end_provisional);
  // Stops the queue if Stop was not called, and leaves a guard whose job
  // still runs to the process.
  ~GuardLink();
  GuardLink(const GuardLink&) = delete;
  GuardLink& operator=(const GuardLink&) = delete;

  // The guard's queue and the guard.
  dataguard::Queue& Queue() const { return *queue_; }
  dataguard::Guard& Guard() const { return *guard_; }

  // Hands a write to the guard's queue of the key; before is none when the
  // page was missing. after_hash is the SHA-256 of after when the caller
  // has it ("": computed); after_look, what a pass of the caller's over
  // after found (dataguard::Observation::NewLook).
  void ObserveWrite(const std::shared_ptr<session::File>& doc, const std::string& key,
                    std::optional<base::SharedBytes> before, std::string provenance, base::SharedBytes after,
                    std::optional<Proof> proof, std::string after_hash = "",
                    std::optional<dataapi::PageLook> after_look = std::nullopt) const;
  // The SHA-256 of the page the guard last saw for key, "" when none.
  std::string SeenHash(const std::string& key, const std::string& path) const;
  // Records hash (a page's SHA-256) as the page the guard last saw for key.
  void NoteSeen(const std::string& key, std::string hash) const;
  // Lets the guard judge a page changed while nobody watched; returns once
  // the page's queue ran the job. Never call with the write lock held.
  void CatchUp(const std::shared_ptr<session::File>& doc, const std::string& key) const;
  // The guard's pending event of the page, if any (failures are logged).
  std::optional<dataguard::ClientEvent> PendingEvent(const session::File& doc, const std::string& key) const;
  // Tells the page's open tabs about raised and resolved events.
  dataguard::NotifyFn Notify(const std::shared_ptr<session::File>& doc, const std::string& key) const;
  // Tells the page's open tabs that the event id was resolved.
  void TellResolved(const session::File& doc, std::string_view id) const;

  // Stops the queue once (see dataguard::Queue::Stop), waiting for running
  // jobs until deadline at most; notes whether a job still ran then.
  void Stop(std::chrono::steady_clock::time_point deadline);

 private:
  const site::Site& site_;
  TellTabs tell_tabs_;
  EndProvisional end_provisional_;
  std::shared_ptr<dataguard::Queue> queue_;
  std::unique_ptr<dataguard::Guard> guard_;
  std::once_flag stop_once_;
  bool job_stuck_ = false;  // a guard job still ran when the queue stopped
  mutable std::mutex seen_mu_;  // guards seen_
  mutable std::map<std::string, std::string> seen_;
};

}  // namespace fernwick::server::guard_link
