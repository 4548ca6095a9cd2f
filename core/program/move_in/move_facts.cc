#include "core/program/move_in/move_facts.h"

#include <algorithm>

#include "core/program/sync/state.h"
#include "core/served/mounts/mounts.h"
#include "core/shell/planner/serve_check.h"
#include "core/sync/localimport/receipt.h"
#include "core/sync/localimport/running.h"
#include "core/sync/localimport/settings.h"
#include "core/sync/localimport/user_data.h"
#include "core/system/config/config.h"
#include "core/system/platform/port_owner.h"
#include "lib/base/filepath.h"
#include "lib/base/process.h"

namespace fernwick::hostmove {

namespace fp = base::filepath;
using hoststate::App;

namespace {

appcore::MoveFolder FolderOf(App& a, const localimport::Root& r) {
  appcore::MoveFolder f;
  f.id = r.id;
  f.port = r.port;
  f.name = fp::Base(r.path);
  auto abs = fp::Abs(r.path);
  if (!abs || !a.mounts) return f;
  std::string path = fp::Clean(*abs);
  if (auto real = fp::EvalSymlinks(path)) path = *real;
  config::ServedFolder entry;
  entry.Name = appcore::DefaultServedName(fp::Base(path),
                                          [&a](const std::string& n) { return a.rt->cfg->ServedNameAvailable(n); });
  f.address = a.mounts->Address(entry);
  return f;
}

// Whether this program holds a sync account whose key was not refused.
bool Connected(App& a) {
  hostsync::State& s = hostsync::Of(a);
  std::lock_guard lk(s.mu);
  auto rec = hostsync::RecordLocked(a);
  return rec && (*rec)->Account && !(*rec)->KeyRefused;
}

}  // namespace

std::string ReceiptPath(const App& a) { return fp::Join(a.rt->config_dir, "local-import.json"); }

bool IsLocalProcess(pid_t pid) {
  return pid > 0 && base::ProcessExists(pid) && localimport::IsLocalCommand(platform::CommandName(pid));
}

std::optional<appcore::Move> MoveFacts(App& a) {
  const std::string ud = localimport::UserDataDir();
  if (ud.empty()) return std::nullopt;
  auto settings = localimport::ReadSettings(ud);
  if (!settings) return std::nullopt;
  auto receipt = localimport::LoadReceipt(ReceiptPath(a), ud);
  if (!receipt) return std::nullopt;
  hostsync::State& s = hostsync::Of(a);
  bool running = false;
  std::vector<std::string> moved;
  {
    std::lock_guard lk(s.move_mu);
    running = s.move_running;
    moved = s.move_moved;
  }
  appcore::Move m;
  m.state = running ? "running" : "offered";
  m.local_running = localimport::RunningPID(ud, IsLocalProcess).second;
  for (const localimport::Root& r : settings->roots) {
    const localimport::ReceiptRoot* e = receipt->Root(r.id);
    if (e && e->state == localimport::kDone) continue;
    appcore::MoveFolder f = FolderOf(a, r);
    f.synced = settings->SessionFor(r.id) != nullptr;
    if (e) f.skip = e->skip;
    m.needs_key = m.needs_key || f.synced;
    m.folders.push_back(std::move(f));
  }
  if (m.needs_key) m.needs_key = !Connected(a);
  if (running || !m.folders.empty()) return m;
  if (moved.empty()) return std::nullopt;
  m.state = "done";
  for (const localimport::Root& r : settings->roots)
    if (std::find(moved.begin(), moved.end(), r.id) != moved.end()) m.folders.push_back(FolderOf(a, r));
  return m;
}

}  // namespace fernwick::hostmove
