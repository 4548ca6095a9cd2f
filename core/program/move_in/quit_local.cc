#include "core/program/move_in/quit_local.h"

#include <thread>

#include "core/program/move_in/move_facts.h"
#include "core/program/sync/refusal.h"
#include "core/sync/localimport/running.h"
#include "core/sync/localimport/user_data.h"
#include "core/system/platform/port_owner.h"

namespace fernwick::hostmove {

using hoststate::App;

std::optional<shellapi::Refusal> QuitLocal(App& a) {
  const std::string ud = localimport::UserDataDir();
  auto [pid, running] = localimport::RunningPID(ud, IsLocalProcess);
  if (!running) {
    hostsync::MarkChanged(a);
    return std::nullopt;
  }
  bool owns = false;
  for (int port : localimport::ServedPorts(ud)) {
    auto owner = platform::PortOwner(static_cast<uint16_t>(port));
    if (owner && owner->pid == pid) {
      owns = true;
      break;
    }
  }
  if (!owns) {
    a.Logf("Not asking PID {} to quit: it listens on none of Corvanta Local's ports", pid);
    return hostsync::Refused(a, "local-running");
  }
  if (auto st = platform::QuitProcess(pid, false); !st) {
    a.Logf("Could not ask Corvanta Local (PID {}) to quit: {}", pid, st.error().message());
    return hostsync::Refused(a, "local-running");
  }
  const auto deadline = std::chrono::steady_clock::now() + kQuitWait;
  for (;;) {
    if (!localimport::RunningPID(ud, IsLocalProcess).second) {
      hostsync::MarkChanged(a);
      return std::nullopt;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kQuitPoll);
  }
  hostsync::MarkChanged(a);
  return hostsync::Refused(a, "local-running");
}

}  // namespace fernwick::hostmove
