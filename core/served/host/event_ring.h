// The event ring: the core's one journal of what happened in its served
// folders, kept for the live-room service, which follows it as ndjson.
//
// Every frame is one JSON object (keys in a fixed order, written once when
// appended) with its cursor, the ring's epoch (16 lower-case hex digits
// drawn when the ring is made), ":" and the frame's sequence number; the
// first frame is 1. The ring holds at most 10,000 frames and at most
// max_bytes of frame text, dropping the oldest first; a reader that asks
// from a cursor whose next frames were dropped, or from another epoch, gets
// a gap frame {"type":"gap","cursor":<current>} and everything held. Beside
// the frames the ring keeps op records (how an operation ended), at most
// 10,000, each for about 10 minutes after its last change. The answers the
// records keep are held as shared, immutable pieces of text (a commit's
// carries its page twice, as one piece named twice), at most
// max_answer_bytes of them: past that the oldest answers are let go first
// (their records stay, without the answer); the newest always stays.
//
// One lock guards everything; frame builders run under it and must not
// touch the ring. Streams never hold it while they write.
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
#include <vector>

#include "core/served/answers/answers.h"
#include "lib/http/request.h"
#include "lib/http/response.h"

namespace fernwick::servedhost {

using SysTime = std::chrono::system_clock::time_point;

inline constexpr size_t kRingFrames = 10000;
inline constexpr size_t kRingBytes = 64u << 20;
inline constexpr size_t kRingOps = 10000;
inline constexpr std::chrono::minutes kOpLifetime{10};
inline constexpr size_t kRingAnswerBytes = 64u << 20;

// n bytes of the secure random source as 2n lower-case hex digits.
std::string ControlRandomHex(size_t n);

// An operation's answer: JSON text in pieces written one after another. A
// piece may be named more than once and shared with the text written out.
struct OpAnswer {
  std::vector<std::shared_ptr<const std::string>> pieces;
  // The answer's length in bytes.
  size_t size() const;
  // The pieces joined.
  std::string Text() const;
  // Writes the pieces; false when a write failed.
  bool WriteTo(http::ResponseWriter& w) const;
};

struct OpRecord {
  std::string state;     // "running", then the outcome its finisher gives
  std::string checksum;  // may be empty
  std::string cursor;    // of the frame that reported the op, may be empty
  // Raw JSON of the op's answer; null when none is held.
  std::shared_ptr<const OpAnswer> answer;
  SysTime at{};          // last change of state
};

class EventRing {
 public:
  struct Options {
    std::string epoch;             // empty: ControlRandomHex(8)
    std::function<SysTime()> now;  // empty: the system clock
    size_t max_frames = kRingFrames;
    size_t max_bytes = kRingBytes;               // frame text held at most (the newest frame always stays)
    size_t max_answer_bytes = kRingAnswerBytes;  // op answers held at most (the newest always stays)
    std::chrono::milliseconds keepalive{25000};  // "{}" on an idle stream
  };
  // Builds a frame's members once given its cursor.
  using Builder = std::function<servedfront::OrderedObject(const std::string& cursor)>;

  EventRing();
  explicit EventRing(Options o);

  const std::string& epoch() const { return epoch_; }

  // Appends a frame; gives its cursor. A frame that cannot be encoded is
  // held as "{}".
  std::string Append(const Builder& build);
  // A commit frame, then the op finished with outcome; gives the cursor.
  std::string RecordCommit(const std::string& op_id, const std::string& root, const std::string& kind,
                           const std::string& rel, const std::string& outcome, const std::string& checksum);
  // A change frame ("add", "addDir", "change", "unlink", "unlinkDir").
  std::string AppendChange(const std::string& root, const std::string& event, const std::string& rel);
  // A notice frame carrying payload.
  std::string AppendNotice(const std::string& root, const std::string& rel, json::Value payload);

  void BeginOp(const std::string& id);
  // True when id had no record (and now has one, running).
  bool ClaimOp(const std::string& id);
  void FinishOp(const std::string& id, const std::string& state, const std::string& checksum,
                const std::string& cursor);
  // Keeps answer with id's record (when it has one); its text is shared,
  // not copied, so the caller may write the same pieces out.
  void RecordOpAnswer(const std::string& id, std::shared_ptr<const OpAnswer> answer);
  std::optional<OpRecord> LookupOp(const std::string& id) const;

  // The cursor of the last frame (sequence 0 before the first).
  std::string CurrentCursor() const;

  // Where a stream that asks from since starts: the gap frame (empty when
  // none), the held frames to send and the next sequence number after them.
  struct Backlog {
    std::string gap;
    std::vector<std::string> frames;
    uint64_t next = 0;
  };
  Backlog BacklogFor(std::string_view since) const;

  // GET /v1/events: ndjson from the "since" query, then every new frame as
  // it is appended, "{}" when idle, until the request ends or a write fails.
  void ServeEvents(http::ResponseWriter& w, http::Request& r);

  // Frames, frame bytes and answer bytes held now (for tests of the bounds).
  size_t held_frames() const;
  size_t held_bytes() const;
  size_t held_answer_bytes() const;

 private:
  struct Frame {
    uint64_t seq;
    std::string body;
  };
  std::string CursorLocked(uint64_t seq) const;
  std::string GapLocked() const;
  void PruneOpsLocked(SysTime now);
  void EraseOpLocked(std::map<std::string, OpRecord, std::less<>>::iterator it);
  void TrimAnswersLocked();
  SysTime Now() const;

  Options opts_;
  std::string epoch_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  uint64_t generation_ = 0;  // bumped at every append (the wake-up signal)
  uint64_t seq_ = 0;
  std::deque<Frame> frames_;
  size_t bytes_ = 0;
  std::map<std::string, OpRecord, std::less<>> ops_;
  std::deque<std::string> op_order_;
  // Answers in the order they were recorded (id and the text recorded, to
  // tell a later answer of the same id apart); answer_bytes_ is what the
  // records hold.
  std::deque<std::pair<std::string, std::weak_ptr<const OpAnswer>>> answer_order_;
  size_t answer_bytes_ = 0;
};

}  // namespace fernwick::servedhost
