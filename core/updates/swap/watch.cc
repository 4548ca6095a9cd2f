#include "core/updates/swap/watch.h"

#include <optional>
#include <thread>

#include "core/updates/state/records.h"
#include "core/updates/swap/process.h"

namespace fernwick::update {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::chrono::milliseconds Or(std::chrono::milliseconds v, std::chrono::milliseconds d) { return v.count() > 0 ? v : d; }

void StopNewVersion(pid_t watched, pid_t child) {
  if (watched != child) {
    KillPID(watched);
    (void)WaitGone(watched, 5s);
  }
  KillPID(child);
  (void)WaitGone(child, 5s);
}

}  // namespace

SupervisorOptions WithDefaults(SupervisorOptions o) {
  o.old_exit_wait = Or(o.old_exit_wait, 10s);
  o.serve_wait = Or(o.serve_wait, 20s);
  o.exit_grace = Or(o.exit_grace, 2s);
  o.poll_every = Or(o.poll_every, 100ms);
  return o;
}

std::string LaunchAndWatch(const std::string& dir, const State& st, const SupervisorOptions& o, const LogFunc& log,
                           const std::string& program, const std::vector<std::string>& args) {
  auto started = StartDetachedChild(program, args);
  if (!started) return fmt::format("could not launch {}: {}", st.to, started.error().message());
  const pid_t child = *started;
  log(fmt::format("launched {} as pid {}", st.to, child));
  auto deadline = Clock::now() + o.serve_wait;
  pid_t watched = child;
  std::optional<Clock::time_point> gone_since;
  for (;;) {
    if (auto h = ReadHealth(dir); h && *h) {
      const Health& r = **h;
      if (r.schema == 1 && r.txid == st.txid && r.version == st.to) {
        if (r.phase == "serving") return "";
        if (r.phase == "started" && r.pid > 0 && r.pid != watched && ProcessAlive(static_cast<pid_t>(r.pid))) {
          log(fmt::format("pid {} of {} reported started; watching it instead of {}", r.pid, st.to, watched));
          watched = static_cast<pid_t>(r.pid);
          gone_since.reset();
        }
      }
    }
    if (!ProcessAlive(watched)) {
      auto now = Clock::now();
      if (!gone_since) gone_since = now;
      if (watched != child || now - *gone_since >= o.exit_grace) {
        return fmt::format("{} exited before it reported serving", st.to);
      }
    }
    if (Clock::now() >= deadline) {
      StopNewVersion(watched, child);
      return fmt::format("{} did not report serving within {}", st.to, SpanText(o.serve_wait));
    }
    std::this_thread::sleep_for(o.poll_every);
  }
}

}  // namespace fernwick::update
