// SiteStream: an open live-sync stream of one site's tab (or of the shared
// worker of its origin), as the site's stream routes use it.
//
// Every subscription shares the stream's one queue and one end; each is
// added through the coordinator (which also watches its document) and
// removed through it exactly once when the stream goes away. Next wakes on
// a frame, the keep-alive deadline, the stream's end, the hub's shutdown or
// the request's context ending. Publishers kick the stream's outlet after
// queueing: once the stream opened it, they write frames themselves.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/pages/live_sync/subscriber.h"
#include "core/pages/tabs/live_stream.h"
#include "lib/base/chan.h"
#include "lib/base/context.h"

namespace fernwick::livesync {

class Coordinator;
class Outlet;
class Hub;
class Site;

class SiteStream : public server::LiveStream {
 public:
  SiteStream(std::shared_ptr<Site> site, Coordinator& coord, Hub& hub, const base::Context& ctx,
             size_t capacity);
  ~SiteStream() override;

  server::StreamStart Subscribe(const std::shared_ptr<server::session::File>& doc, std::string_view lane,
                                int64_t last_event_id, std::string resume_id, std::string stream_id,
                                std::string tag) override;
  void OpenWrites(WriteNow write) override;
  Wake Next(std::chrono::steady_clock::time_point deadline, std::string* tag,
            std::shared_ptr<const std::string>* frame) override;
  void Written() override;

 private:
  std::shared_ptr<Site> site_;
  Coordinator& coord_;
  Hub& hub_;
  std::shared_ptr<base::Chan<Queued>> ch_;
  base::Context end_;   // stops every subscription (shared by all of them)
  base::Context wait_;  // ends with the request, the stream's end or the hub's shutdown
  std::shared_ptr<Outlet> outlet_;
  uint64_t on_end_ = 0, on_closing_ = 0;
  std::vector<SubscriberPtr> subs_;
};

}  // namespace fernwick::livesync
