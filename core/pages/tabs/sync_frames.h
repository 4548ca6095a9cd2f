// The pieces of the live-sync routes that need no site: limits, the entries
// of a shared stream, its cursor frames, resume ids and the worker script.
//
// A shared stream (GET /_/sync?s=...&s=...) lists one "s" value per
// subscription: lane ("live" or "saved"), ":", the last frame number seen
// (0: none), ":", the page address. Frames of subscription k arrive behind
// "event: sk"; its cursor event is "event: cursor" with the data
// {"sub":k,"seq":N} (',"resync":true' added when the replay cannot bring the
// tab up to date) or {"sub":k,"error":"not-found"}, without an id line.
//
// A stream (shared or of one document) may be named: "stream-id" of the form
// of a resume id. A tab save naming it (Save-Stream) reaches it as
// {"sender","seq","etag"?,"saveId"} without the page.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fernwick::server {

// The most subscriptions one shared stream may list.
inline constexpr size_t kMaxSharedSubs = 256;
// Queue capacities: a stream of one document, a shared stream.
inline constexpr size_t kStreamQueueFrames = 32;
inline constexpr size_t kSharedQueueFrames = 256;
// The longest resume id.
inline constexpr size_t kMaxResumeID = 128;
// The largest body of the save route (12 MiB) and the longest sender.
inline constexpr int64_t kMaxLiveSaveBytes = 12 << 20;
inline constexpr size_t kMaxSenderBytes = 128;
// A stream that sent nothing for this long sends a keep-alive comment.
inline constexpr auto kStreamKeepalive = std::chrono::seconds(25);
// A frame that cannot be written within this ends its stream.
inline constexpr auto kStreamWriteLimit = std::chrono::seconds(2);

// One "s" value of a shared stream.
struct SharedEntry {
  std::string lane;
  int64_t position = 0;
  std::string page_url;
};
// The entry, or none when the value is not lane:position:address with a
// known lane and a decimal position >= 0.
std::optional<SharedEntry> ParseSharedEntry(std::string_view value);
// The cursor events of subscription sub of a shared stream.
std::string SharedCursorFrame(size_t sub, int64_t seq, bool resync);
std::string SharedNotFoundFrame(size_t sub);
// True for 1 to 128 ASCII letters, digits, "-", ".", "_" and "~".
bool ValidResumeID(std::string_view id);

// The shared worker script "wisp-sync" served at GET /_/sync/worker.js.
std::string_view SyncWorkerScript();

}  // namespace fernwick::server
