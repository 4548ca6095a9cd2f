#include "core/updates/swap/settle.h"

#include <unistd.h>

#include <fmt/format.h>

#include "core/updates/state/state.h"
#include "core/updates/state/supervisor_log.h"
#include "core/updates/swap/handoff_bytes.h"
#include "core/updates/swap/process.h"
#include "core/updates/swap/supervisor_lock.h"

namespace fernwick::update {

std::optional<std::string> SettleUnsupervised(const std::string& dir, const std::string& version,
                                              const std::string& exe) {
  auto before = ReadState(dir);
  if (!before || !*before || (*before)->phase != "applying") return std::nullopt;
  // Held by a supervisor still at work (or unreadable): not ours to judge.
  auto lock = SupervisorLock::TryTake(dir);
  if (!lock || !*lock) return std::nullopt;
  auto read = ReadState(dir);
  if (!read || !*read || (*read)->phase != "applying") return std::nullopt;
  State st = **read;
  // The old version may still be handing over, its supervisor not yet
  // begun.
  if (st.old_pid > 0 && st.old_pid != ::getpid() && ProcessAlive(static_cast<pid_t>(st.old_pid))) return std::nullopt;
  LogFunc log = OpenSupervisorLog(dir);
  auto health = ReadHealth(dir);
  const bool served = health && *health && (*health)->schema == 1 && (*health)->txid == st.txid &&
                      (*health)->version == st.to && (*health)->phase == "serving";
  if (served) {
    st.phase = "done";
    if (auto w = WriteState(dir, st); !w) {
      log(fmt::format("update {} served without its supervisor but the state could not be saved: {}", st.txid,
                      w.error().message()));
      return std::nullopt;
    }
    log(fmt::format("update {} finished without its supervisor: {} is serving", st.txid, st.to));
    return st.phase;
  }
  if (version != st.from || exe != st.install_path) return std::nullopt;
  const std::string reason = fmt::format("the supervisor ended before {} reported serving", st.to);
  st.phase = "rolledBack";
  st.failed = Failure{st.to, reason, std::chrono::system_clock::now()};
  if (auto w = WriteState(dir, st); !w) {
    log(fmt::format("could not save the rollback state of update {}: {}", st.txid, w.error().message()));
    return std::nullopt;
  }
  log(fmt::format("update {} rolled back without its supervisor: {} is installed again: {}", st.txid, st.from, reason));
  if (auto r = RetargetHandoff(st.handoff_path, ReadHandoff(st.handoff_path, log), st.from); !r) {
    log(fmt::format("could not hand the sessions back to {}: {}", st.from, r.error().message()));
  }
  return st.phase;
}

}  // namespace fernwick::update
