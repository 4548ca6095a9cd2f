// Hub: the switchboard of live sync between the open tabs of documents.
//
// Every frame a tab must hear (a peer's live edit, a save, an outside
// change, a warning, a data-loss notice, a changed asset, a flush) is
// numbered, kept for replay within limits, and put on the queue of every
// matching subscriber without waiting: a subscriber whose queue is full is
// dropped (its stream stopped) and handed back to the caller, which finishes
// removing it through the stream coordinator.
//
// Numbers: Unix milliseconds, or the last number plus one, strictly
// increasing; a high water 10,000 above the last number is written to the
// high-water file before any number reaches it, so numbers keep rising
// across restarts. The first frame after start writes it; from then on,
// with the janitor running, the janitor moves it ahead once the numbers
// come within half of that of it, so a publisher writes and syncs the file
// itself only when the numbers reach it first. Replay: per document path
// an incarnation (the file's identity, pinned by an open handle, and a
// generation) holds at most 64 frames / 16 MiB per lane, the hub at most
// 512 frames / 64 MiB, each for at most 5 minutes. Resume cursors remember where a tab with a resume id
// stood. All state is guarded by one lock; identity probes run before it is
// taken, and the hub never calls out while holding it. A frame carrying a
// page is never encoded under the lock: the page is taken over (not
// copied) and written as JSON by the publisher before the lock when it
// holds no document lock, else by the first stream that writes the frame;
// every stream shares the frame's bytes. After its lock the hub kicks the
// outlets of the streams it queued on: a stream found idle has its frames
// written by the publisher, without waiting, up to kPublisherWrites bytes
// (outlet.h).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/pages/live_sync/frame.h"
#include "core/pages/live_sync/outlet.h"
#include "core/pages/live_sync/subscriber.h"
#include "core/system/platform/anchor.h"
#include "lib/base/clock.h"
#include "lib/base/context.h"
#include "lib/base/shared_bytes.h"

namespace json {
class Value;
}

namespace fernwick::livesync {

using Dropped = std::vector<SubscriberPtr>;
using TimePoint = std::chrono::system_clock::time_point;

// Limits of what the hub keeps.
inline constexpr size_t kLaneFrames = 64;
inline constexpr int64_t kLaneBytes = 16 << 20;
inline constexpr int64_t kMaxRetainedFrame = 16 << 20;
inline constexpr size_t kHubFrames = 512;
inline constexpr int64_t kHubBytes = 64 << 20;
inline constexpr auto kRetention = std::chrono::minutes(5);
inline constexpr size_t kIdleIncarnations = 256;
inline constexpr size_t kDisconnectedCursors = 1024;
inline constexpr auto kJanitorEvery = std::chrono::seconds(30);
// At most this many handles of replaced files, and frames no longer kept,
// wait for the janitor to let them go.
inline constexpr size_t kRetiredAnchors = 64;
inline constexpr size_t kRetiredFrames = 8;
// A page larger than this is not carried inside an external-change notice.
inline constexpr size_t kNoticePageLimit = 12 << 20;
// A publisher writes frames to idle streams itself up to about this many
// bytes at a time; the streams past it write theirs on their own threads,
// side by side (a large page to many tabs does not hold the publisher).
inline constexpr size_t kPublisherWrites = 1 << 20;
// How far above the last number the high water is written.
inline constexpr int64_t kSeqHeadroom = 10000;

inline constexpr std::string_view kFileChangedMessage = "A file this page uses changed, so reload to get the update.";

// Where a new subscriber's stream starts.
struct AddResult {
  int64_t resume_point = 0;
  std::vector<FrameRef> replay;  // frames after resume_point, oldest first
  bool resync = false;  // the replay cannot bring the tab up to date
};

// The recalculation request an external-change notice may carry.
struct RecalcFrame {
  std::string id;
  std::string etag;
};

// The tab save a stored page comes from: its save id and the stream id of
// the saving tab's stream ("" : none). With both, the subscribers of that
// stream on the saved lane get a frame of the save without the page, and
// every other subscriber the page with the save id.
struct StoredBy {
  std::string_view save_id;
  std::string_view stream_id;
};

// The answer of PublishExternalChangeWith.
struct ExternalResult {
  int with_data = 0;       // live subscribers that got the notice with its data
  bool delivered = false;  // anyone on either lane got a frame
  Dropped dropped;
};

class Hub {
 public:
  // seq_path: the high-water file ("" : numbers are not persisted). clock:
  // the time of retention, cursors and incarnations (null: the system's);
  // numbers always follow the system clock.
  explicit Hub(std::string seq_path, const base::Clock* clock = nullptr);
  ~Hub();
  Hub(const Hub&) = delete;
  Hub& operator=(const Hub&) = delete;

  // Starts the janitor thread once (expiry every 30 s); not after Shutdown.
  void StartJanitor();

  // Registers the subscriber and says where its stream starts.
  AddResult Add(const SubscriberPtr& s);
  // Takes the subscriber out; its resume cursor is marked disconnected.
  void Remove(const SubscriberPtr& s);
  // Stops every stream subscribed to path (they remove themselves).
  void DropSubscribers(const std::string& path);
  // The server itself replaced the file at path: a new identity, same generation.
  void AcceptServerReplacement(const std::string& path);
  // The file at path is gone or is not a regular file.
  void MarkAbsent(const std::string& path);

  // A live relay frame on the live lane. Its page is written as JSON here
  // (the caller holds no document lock), outside the hub's lock.
  Dropped Relay(const std::string& path, std::string page, std::string_view sender, std::string_view etag,
                std::string_view identity_map);
  // A saved page frame on the saved lane, then (etag not empty) an etag
  // stamp, unnumbered, on the live lane. quote_now: the page is written as
  // JSON here, outside the hub's lock, else by the first stream that writes
  // the frame (a caller holding the document's lock). by: the save that
  // stored the page; its saving stream gets
  // {"sender","seq","etag"?,"saveId"} in place of the page's frame (the
  // same number; the page's frame is the one kept for replay).
  // The page is shared, never copied, until a stream writes it.
  Dropped BroadcastStored(const std::string& path, base::SharedBytes page, std::string_view sender, std::string_view etag,
                          bool quote_now = false, const StoredBy& by = {});
  // The external-change notice (live) and page (saved).
  ExternalResult PublishExternalChangeWith(const std::string& path, std::string_view message, std::string_view page,
                                           std::string_view etag, std::string_view save_id,
                                           const std::optional<RecalcFrame>& recalc);
  Dropped NotifyWarning(const std::string& path, std::string_view message);
  Dropped NotifyGuard(const std::string& path, std::string_view action, std::string_view message,
                      const json::Value& data);
  // One file-changed notice per lane of every subscribed path the filter
  // keeps (the filter runs without the hub's lock).
  Dropped NotifyFileChanged(const std::function<bool(const std::string&)>& filter, std::string_view kind,
                            std::string_view asset_path, std::string_view change, std::string_view stamp);
  // A flush frame (numbered, not kept) to every subscriber of the kept
  // paths; answers those whose queue took it. A full queue does not drop.
  std::vector<SubscriberPtr> SendFlush(const std::function<bool(const std::string&)>& filter);
  // True while any of subs is still registered.
  bool AnyOpen(const std::vector<SubscriberPtr>& subs);

  // Ends every stream, stops the janitor, forgets everything. Again: nothing.
  void Shutdown();
  // Ends when the hub shuts down; open streams wait on it.
  const base::Context& Closing() const { return closing_; }

  // Runs the janitor's expiry now.
  void Expire();
  // The last number handed out.
  int64_t Seq();
  // Runs hook(value) before each write of the high-water file (tests).
  // REQUIRES: called before the janitor starts and before any frame.
  void SetHighWaterHook(std::function<void(int64_t)> hook) { write_hook_ = std::move(hook); }
  // How many frames and bytes are kept in all.
  std::pair<size_t, int64_t> Retained();

 private:
  struct RetainedFrame {
    int64_t seq = 0;
    FrameRef frame;
    int64_t bytes = 0;  // what the frame counts as in the limits
    TimePoint published_at;
  };
  struct LaneBucket {
    std::deque<RetainedFrame> frames;
    int64_t bytes = 0;
    int64_t dropped_through = 0;
  };
  struct Incarnation {
    int64_t generation = 1;
    std::optional<platform::Anchor> anchor;
    TimePoint last_touch;
    LaneBucket live, saved;
    LaneBucket& Bucket(Lane l) { return l == Lane::kSaved ? saved : live; }
  };
  struct ResumeCursor {
    std::string path;
    int64_t generation = 0;
    Lane lane = Lane::kLive;
    std::string resume_id;
    int64_t baseline = 0;
    std::optional<TimePoint> disconnect_at;
  };

  TimePoint Now() const;
  int64_t NextSeqLocked();
  // Asks the janitor to move the high water ahead when the numbers near it.
  void AheadLocked();
  // Writes value to the high-water file unless a value as high was written.
  void WriteHighWater(int64_t value);
  Incarnation& EnsureIncarnationLocked(const std::string& path);
  void ObserveIdentityLocked(const std::string& path, std::optional<platform::Anchor> anchor);
  void DropFrontLocked(LaneBucket& b);
  void DropFramesLocked(Incarnation& inc);
  void DeleteCursorsOfPathLocked(const std::string& path);
  void RetainLocked(const std::string& path, Lane lane, int64_t seq, const FrameRef& frame);
  bool DropGlobalOldestLocked();
  // The outlets of the subscribers a frame was queued on, kicked when it
  // goes: declared before the hub's lock is taken, it goes after the lock.
  class Kicks {
   public:
    Kicks() = default;
    Kicks(const Kicks&) = delete;
    Kicks& operator=(const Kicks&) = delete;
    ~Kicks() { Run(); }
    void Add(const SubscriberPtr& s);
    // Kicks them now (once).
    void Run();
    bool empty() const { return outlets_.empty(); }
    // A subscriber took a frame whole (not its own save's short one).
    bool wants_whole = false;

   private:
    std::vector<std::shared_ptr<Outlet>> outlets_;
  };
  // Retains the frame and queues it on every subscriber of path on lane
  // (those of stream_id, when not empty, get own instead); answers how many
  // took it and appends the dropped ones.
  int EnqueueLocked(const std::string& path, Lane lane, int64_t seq, const FrameRef& frame, Dropped* dropped,
                    Kicks* kicks, std::string_view stream_id = "", const FrameRef& own = {});
  // Queues bytes without number or retention on every subscriber of path on lane.
  void StampLocked(const std::string& path, Lane lane, const FrameRef& frame, Dropped* dropped, Kicks* kicks);
  // Takes full subscribers out of path's set and stops them.
  void DropLocked(const std::string& path, const Dropped& full);
  std::pair<int64_t, bool> ResumePointLocked(const SubscriberPtr& s, int64_t generation);
  static std::string CursorKey(const std::string& path, int64_t generation, Lane lane, const std::string& resume_id);
  void ExpireLocked();
  void ReapIncarnationsLocked();
  void CapDisconnectedCursorsLocked();
  // A notification frame numbered and queued on the live lane.
  Dropped NotifyLocked(const std::string& path, std::string_view msg_type, std::string_view action,
                       std::string_view message, std::string_view data_json, Kicks* kicks);
  std::vector<std::string> SubscribedPaths();
  void JanitorLoop();

  std::mutex mu_;
  std::unordered_map<std::string, std::vector<SubscriberPtr>> subs_;
  int64_t seq_ = 0;
  base::Context closing_;
  bool closed_ = false;
  std::unordered_map<std::string, Incarnation> incs_;
  std::map<std::string, ResumeCursor> cursors_;
  size_t replay_frames_ = 0;
  int64_t replay_bytes_ = 0;
  const std::string seq_path_;
  int64_t persisted_ = 0;     // the high water on disk (guarded by mu_)
  bool ahead_pending_ = false;  // the janitor is to move it ahead (guarded by mu_)
  // Serializes the writes of the high-water file, taken after mu_ or alone.
  std::mutex write_mu_;
  int64_t written_ = 0;  // guarded by write_mu_
  std::function<void(int64_t)> write_hook_;
  const base::Clock* clock_;

  std::thread janitor_;
  bool janitor_stop_ = false;  // guarded by mu_
  // Handles of files the server replaced and frames dropped from the
  // replay store, let go by the janitor (freeing a replaced page or a frame
  // of megabytes takes a while; a publisher should not wait for it).
  std::vector<platform::Anchor> retired_;
  std::vector<FrameRef> retired_frames_;
  std::condition_variable janitor_cv_;
};

}  // namespace fernwick::livesync
