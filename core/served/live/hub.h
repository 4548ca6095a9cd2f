// The live hub of served folders: one per process, shared by every served
// folder. It holds the open live streams by stream key (the folder's root
// id, one 0x00 byte, then the document path relative to the folder; the
// path alone when the id is empty), numbers every frame it builds, and puts
// committed pages, relayed unsaved states and notifications on the streams
// of one document, or file-changed notifications on every stream of one
// folder.
//
// Sequence numbers follow the hub's clock (Unix ms) while frames are
// sparse and rise strictly (the last one plus one when the clock has not
// moved on or went back). A frame is "data: " + JSON + "\n\n", built once
// and shared by every stream it goes to; a broadcast to a key without
// streams builds nothing and takes no number, a notification always takes
// one.
//
// One mutex (mu) guards the subscriber table, the numbers and the replay
// store. Under it the hub only queues frames on the streams' own bounded
// queues (stream_queue.h): it never waits on a socket, so one stalled tab
// cannot hold the hub. A stream whose queue is closed or overflows is
// dropped at that frame. Lock order: mu before a queue's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/served/live/replay_store.h"
#include "core/served/live/stream_queue.h"
#include "lib/json/value.h"

namespace fernwick::servedlive {

// The stream key of a document of a folder.
std::string StreamKey(std::string_view root_id, std::string_view rel);

// One broadcast frame's input.
struct LivePayload {
  std::string lane;  // "live" or "saved" ("" counts as "live")
  std::string html;
  std::string sender;
  std::optional<std::string> identity_map;  // raw JSON object text
  std::string etag;
};

// The notification message of a changed file, as pages show it.
inline constexpr std::string_view kFileChangedMessage = "A file this page uses changed, so reload to get the update.";

class LiveHub {
 public:
  using Clock = std::function<int64_t()>;  // Unix ms
  // An empty clock reads the system clock.
  explicit LiveHub(Clock now = {});
  LiveHub(const LiveHub&) = delete;
  LiveHub& operator=(const LiveHub&) = delete;

  // Runs step holding mu: the stream routes take their cursor, queue their
  // opening and register in one step, so no frame comes between.
  void Session(const std::function<void()>& step);
  // REQUIRES: inside Session. Where a stream of key in lane resumes from since.
  Resume ResumeLocked(const std::string& key, std::string_view lane, int64_t since);
  // REQUIRES: inside Session. Registers queue (with tag) for key in lane; an
  // equal sink (same queue and tag) already there only gets the new lane.
  void SubscribeLocked(const std::string& key, const std::shared_ptr<StreamQueue>& queue, const std::string& tag,
                       std::string_view lane);
  // Removes the subscriber of key with that queue and tag.
  void Unsubscribe(const std::string& key, const StreamQueue* queue, const std::string& tag);

  void Broadcast(const std::string& key, const LivePayload& p);
  // data may be null (left out).
  void Notify(const std::string& key, std::string_view lane, std::string_view msg_type, std::string_view msg,
              std::string_view action, const json::Value* data);
  // One notification to every stream of the folder, whatever its lane,
  // except those of the documents in skip (compared as clean paths, letter
  // case ignored).
  void NotifyFileChanged(std::string_view root_id, const std::vector<std::string>& skip, std::string_view msg_type,
                         std::string_view msg, std::string_view action, const json::Value* data);

  int64_t last_seq() const;
  size_t SubscriberCount(const std::string& key) const;
  // The store's start stamp.
  int64_t start_stamp() const;

 private:
  struct Subscriber {
    std::shared_ptr<StreamQueue> queue;
    std::string tag;
    std::string lane;
  };
  int64_t NextSeqLocked();
  void WriteToAllLocked(const std::string& key, std::vector<Subscriber>& subs, std::string frame,
                        std::string_view label, std::string_view lane);

  Clock now_;
  mutable std::mutex mu_;
  std::map<std::string, std::vector<Subscriber>> clients_;
  int64_t last_seq_ = 0;
  ReplayStore replay_;
};

// The process's hub (made on first use, never freed).
LiveHub& Hub();

// Whether a skip entry names doc (clean paths, letter case ignored).
bool SkipsDocument(const std::vector<std::string>& skip, std::string_view doc);

// Writes a "[LiveSync] ..." diagnostic line to standard error.
void LogLive(std::string_view line);

}  // namespace fernwick::servedlive
