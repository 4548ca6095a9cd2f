#include "core/program/front/write_drain.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "core/program/installed/app_windows.h"

namespace fernwick::host {

using hoststate::App;
using hoststate::Runtime;

namespace {

using namespace std::chrono_literals;
constexpr auto kPoll = 20ms;

thread_local int64_t held_here = 0;

void ReopenWrites(Runtime& rt) {
  std::lock_guard lk(rt.writes_mu);
  rt.writes_closed = false;
  rt.writes_closed_for_port = false;
}

}  // namespace

CountedWrite::CountedWrite(Runtime& rt) : rt_(rt) { ++held_here; }

CountedWrite::~CountedWrite() {
  --held_here;
  rt_.last_write_end_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  rt_.writes_in_flight--;
}

int64_t WritesHeldHere() { return held_here; }

bool WaitQuietTo(App& a, int64_t allowance, std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
  auto start = std::chrono::steady_clock::now();
  auto until = start + limit;
  std::optional<std::chrono::steady_clock::time_point> quiet_since;
  // With no write allowed, the quiet began when the last write ended (also
  // one that began and ended between two polls); an idle core is quiet at
  // once.
  auto last_end = [&a] {
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(a.rt->last_write_end_ns.load()));
  };
  for (;;) {
    auto now = std::chrono::steady_clock::now();
    if (a.rt->writes_in_flight.load() <= allowance) {
      if (!quiet_since) quiet_since = allowance == 0 ? last_end() : now;
      if (allowance == 0) quiet_since = std::max(*quiet_since, last_end());
      if (now - *quiet_since >= quiet) return true;
    } else {
      quiet_since.reset();
    }
    if (now >= until) return false;
    std::this_thread::sleep_for(kPoll);
  }
}

bool DrainWritesTo(App& a, int64_t allowance, std::chrono::milliseconds limit) {
  Runtime& rt = *a.rt;
  {
    std::lock_guard lk(rt.writes_mu);
    rt.writes_closed = true;
  }
  auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (rt.writes_in_flight.load() <= allowance) return true;
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(kPoll);
  }
  ReopenWrites(rt);
  return false;
}

void CancelRestart(App& a) {
  ReopenWrites(*a.rt);
  a.updating = false;
  installed::ReopenAppWindows(a);
}

void EndMainLoop(App& a) {
  if (a.rt->end_main_loop) {
    a.rt->end_main_loop();
    return;
  }
  ::kill(::getpid(), SIGTERM);
}

}  // namespace fernwick::host
