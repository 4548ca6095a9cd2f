// The wire command's event-stream client: it subscribes to one file's bus
// (as an observer or as its handler), hands every frame to a callback,
// and reconnects after a close, a refusal or 90 s without a byte, resuming
// after the last event id and backing off 250 ms, doubling up to 5 s.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "core/program/cli/wire_env.h"
#include "core/program/cli/wire_targets.h"
#include "lib/base/context.h"
#include "lib/http/reader.h"

namespace fernwick::client {

// What the command reads of a frame (its envelope's "type" and "id"; the
// data itself is passed on as received).
struct WireFrame {
  std::string type, id;
};
// Reads a frame's data as the bus's envelope (a JSON object, or null),
// refusing what the bus's decoder refuses.
base::Result<WireFrame> DecodeWireFrame(std::string_view data);
// The same into *frame, whose strings keep their room for the next frame.
base::Status DecodeWireFrameInto(std::string_view data, WireFrame* frame);

// Called with each frame and its data exactly as received.
using WireFrameFn = std::function<void(const WireFrame& frame, const std::string& raw)>;

// Reads server-sent events from r until its end, a read error or a line
// over 1,114,112 bytes; frames that do not decode are skipped. drained,
// when set, runs before each read that may wait, once frames were handed
// on since the last time (so a caller can write what it gathered). The
// last id of a delivered frame (last_id when none).
std::string WireReadStream(http::Reader& r, std::string last_id, const WireFrameFn& on_frame,
                           const std::function<void()>& drained = {});

// The frame's data on one line: as it is without line breaks, else
// compacted as JSON, else with "\r" dropped and "\n" as spaces.
std::string WireOneLine(std::string_view raw);
// Appends WireOneLine(raw) to *out.
void WireAppendOneLine(std::string* out, std::string_view raw);

struct WireStreamOptions {
  WireLookup lookup;  // file, --port, --origin and the record paths
  bool handler = false;
  std::string mode;   // the handler's mode, "" for none
  WireFrameFn on_frame;
  std::function<void()> on_drained;  // see WireReadStream
  // A stream without a byte for this long is closed and resumed.
  std::chrono::milliseconds idle{90'000};
  // Waits out d; true when ctx ended first. Tests replace it to see the
  // back-off without waiting.
  std::function<bool(const base::Context& ctx, std::chrono::milliseconds d)> wait;
};

// Follows the stream until env.ctx ends (0) or the first attach fails (the
// search's or the refusal's exit code).
int WireStream(const WireEnv& env, const WireStreamOptions& o);

}  // namespace fernwick::client
