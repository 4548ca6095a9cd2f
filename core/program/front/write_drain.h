// Closing the write gate before a restart: waiting until writes in flight
// stay quiet, closing writes and draining the rest, and reopening them when
// the restart is called off.
#pragma once

#include <chrono>
#include <cstdint>

#include "core/program/app_state/app.h"

namespace fernwick::host {

// Counts a write in flight for as long as it lives, and as held by this
// thread: a wait for writes from inside that write does not wait for it.
class CountedWrite {
 public:
  explicit CountedWrite(hoststate::Runtime& rt);
  ~CountedWrite();
  CountedWrite(const CountedWrite&) = delete;
  CountedWrite& operator=(const CountedWrite&) = delete;

 private:
  hoststate::Runtime& rt_;
};
// How many of the writes in flight this thread holds (a request that ends
// up waiting for writes, as serving a folder it trusts does).
int64_t WritesHeldHere();

// True once writes in flight stayed at or below allowance for quiet in a row
// (polled every 20 ms); false when limit passed first. With allowance 0 the
// quiet counts from the end of the last write, so a core with no write for
// that long is quiet at once.
bool WaitQuietTo(hoststate::App& a, int64_t allowance, std::chrono::milliseconds quiet,
                 std::chrono::milliseconds limit);
// Closes writes and waits (polling every 20 ms) until writes in flight are at
// or below allowance; on time-out reopens writes (both write flags cleared)
// and gives false.
bool DrainWritesTo(hoststate::App& a, int64_t allowance, std::chrono::milliseconds limit);
// Calls a restart off: writes reopened with both flags cleared, updating
// cleared.
void CancelRestart(hoststate::App& a);
// Ends the main loop so that the main thread runs the one shutdown.
void EndMainLoop(hoststate::App& a);

}  // namespace fernwick::host
