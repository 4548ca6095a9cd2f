#include "core/updates/swap/finish.h"

#include "core/updates/state/records.h"
#include "core/updates/state/state.h"
#include "core/updates/state/supervisor_log.h"
#include "core/updates/swap/handoff_bytes.h"
#include "core/updates/swap/process.h"
#include "core/updates/swap/supervisor_lock.h"
#include "lib/base/file_util.h"
#include "lib/base/time_format.h"

namespace fernwick::update {
namespace {

using namespace std::chrono_literals;

base::Status RollBack(const std::string& dir, State st, const LogFunc& log, const std::optional<std::string>& handoff,
                      const std::string& reason) {
  log(fmt::format("rolling back update {}: {}", st.txid, reason));
  st.failed = Failure{st.to, reason, std::chrono::system_clock::now()};
  std::string relaunch = st.install_path;
  if (auto back = base::Rename(st.previous_path, st.install_path); !back) {
    log(fmt::format("could not move {} back to {}: {}", st.previous_path, st.install_path, back.error().message()));
    st.phase = "rollbackFailed";
    relaunch = st.previous_path;
  } else {
    st.phase = "rolledBack";
  }
  if (auto w = WriteState(dir, st); !w) log("could not save the rollback state: " + w.error().message());
  if (auto r = RetargetHandoff(st.handoff_path, handoff, st.from); !r) {
    log(fmt::format("could not hand the sessions back to {}: {}", st.from, r.error().message()));
  }
  if (auto pid = StartDetachedChild(relaunch, {}); pid) {
    log(fmt::format("relaunched {} from {}", st.from, relaunch));
  } else {
    log(fmt::format("could not relaunch {}: {}", relaunch, pid.error().message()));
  }
  return base::Fail(fmt::format("update to {} rolled back: {}", st.to, reason));
}

}  // namespace

base::Status FinishUpdate(const std::string& dir, SupervisorOptions o) {
  o = WithDefaults(o);
  LogFunc log = OpenSupervisorLog(dir);
  // Held to the end, so that a start of the program knows this run judges
  // the update; when this run ends without a verdict, that start gives one.
  auto lock = SupervisorLock::Take(dir, o.old_exit_wait);
  if (!lock) {
    log("cannot take the supervisor lock: " + lock.error().message());
  } else if (!*lock) {
    log("another process is finishing the update; leaving it to that one");
    return base::Fail("the update is being finished by another process");
  }
  auto read = ReadState(dir);
  if (!read) {
    log("cannot read the update state: " + read.error().message());
    return std::unexpected(read.error());
  }
  if (!*read || (*read)->phase != "applying") {
    log("no update is applying; nothing to finish");
    return base::Fail("no update is applying");
  }
  State st = **read;
  auto age = std::chrono::system_clock::now() - st.time;
  if (age < std::chrono::system_clock::duration::zero() || age > kJudgeWindow) {
    log(fmt::format("update {} to {} is stale (written {}); leaving it", st.txid, st.to, base::FormatRFC3339(st.time)));
    return base::Fail(fmt::format("update state {} is stale", st.txid));
  }
  if (st.installer == "updateFramework") {
    log(fmt::format("update {} was installed by an app bundle's update framework, which this build has none of; "
                    "leaving it",
                    st.txid));
    return base::Fail("app bundles are not part of this build");
  }
  log(fmt::format("finishing update {}: {} -> {} at {}", st.txid, st.from, st.to, st.install_path));
  std::optional<std::string> handoff = ReadHandoff(st.handoff_path, log);
  pid_t old_pid = static_cast<pid_t>(st.old_pid);
  if (!WaitGone(old_pid, o.old_exit_wait)) {
    log(fmt::format("old process {} did not exit within {}; killing it", st.old_pid, SpanText(o.old_exit_wait)));
    KillPID(old_pid);
    (void)WaitGone(old_pid, 2s);
  }
  std::string reason = LaunchAndWatch(dir, st, o, log, st.install_path, {});
  if (!reason.empty()) return RollBack(dir, st, log, handoff, reason);
  st.phase = "done";
  if (auto w = WriteState(dir, st); !w) {
    log(fmt::format("update {} is serving but the state could not be saved: {}", st.txid, w.error().message()));
  }
  log(fmt::format("update {} finished: {} is serving", st.txid, st.to));
  return base::Ok();
}

}  // namespace fernwick::update
