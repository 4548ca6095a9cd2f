#include "core/program/move_in/start_move.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/program/move_in/hold_ports.h"
#include "core/program/move_in/move_grants.h"
#include "core/program/move_in/move_facts.h"
#include "core/program/move_in/move_root.h"
#include "core/program/sync/refusal.h"
#include "core/program/sync/state.h"
#include "core/program/sync/wanted.h"
#include "core/sync/localimport/receipt.h"
#include "core/sync/localimport/running.h"
#include "core/sync/localimport/settings.h"
#include "core/sync/localimport/user_data.h"

namespace fernwick::hostmove {

using hoststate::App;

std::optional<shellapi::Refusal> StartMove(App& a, const std::vector<std::string>& ids) {
  const std::string ud = localimport::UserDataDir();
  if (ud.empty()) return hostsync::Refused(a, "nothing-to-move");
  auto settings = localimport::ReadSettings(ud);
  if (!settings) return hostsync::Refused(a, "nothing-to-move");
  if (auto [pid, running] = localimport::RunningPID(ud, IsLocalProcess); running) {
    a.Logf("The move waits: Corvanta Local is running (pid {})", pid);
    return hostsync::Refused(a, "local-running");
  }
  auto receipt = localimport::LoadReceipt(ReceiptPath(a), ud);
  if (!receipt) {
    a.Logf("Could not read the move receipt: {}", receipt.error().message());
    return hostsync::Refused(a, "failed");
  }
  hostsync::State& s = hostsync::Of(a);
  {
    std::lock_guard lk(s.move_mu);
    if (s.move_running) return hostsync::Refused(a, "not-allowed-now");
    s.move_running = true;
  }
  hostsync::MarkChanged(a);
  int tried = 0;
  std::vector<std::string> moved;
  for (const localimport::Root& root : settings->roots) {
    if (!ids.empty() && std::find(ids.begin(), ids.end(), root.id) == ids.end()) continue;
    std::optional<localimport::ReceiptRoot> earlier;
    if (const localimport::ReceiptRoot* e = receipt->Root(root.id)) earlier = *e;
    if (earlier && earlier->state == localimport::kDone) continue;
    localimport::ReceiptRoot got = MoveRoot(a, ud, *settings, *receipt, root);
    localimport::ReceiptRoot entry = got;
    if (earlier && earlier->state == localimport::kStarted && !earlier->folder_id.empty() &&
        got.state == localimport::kSkipped) {
      entry = *earlier;
      entry.skip = got.skip;
    }
    receipt->Put(entry);
    if (auto st = receipt->Save(ReceiptPath(a)); !st)
      a.Logf("Could not save the move receipt: {}", st.error().message());
    if (entry.state == localimport::kDone) {
      moved.push_back(root.id);
      (void)HoldLocalPort(a, entry.folder_id, static_cast<int>(root.port));
      a.Logf("Moved {} from Corvanta Local as folder {}", root.path, entry.folder_id);
    }
    tried++;
  }
  if (!moved.empty()) MoveGrants(a, *settings, moved);
  {
    std::lock_guard lk(s.move_mu);
    s.move_running = false;
    s.move_moved.insert(s.move_moved.end(), moved.begin(), moved.end());
  }
  hostsync::SendSyncWanted(a, "");
  hostsync::MarkChanged(a);
  if (tried > 0 && moved.empty()) return hostsync::Refused(a, "nothing-moved");
  return std::nullopt;
}

}  // namespace fernwick::hostmove
