#include "core/program/front/served_hooks.h"

#include <optional>

#include "core/system/config/config.h"
#include "core/shell/state/core_state.h"
#include "core/program/sites/tiers.h"
#include "core/program/installed/app_watch.h"
#include "core/agents/session_links/store.h"
#include "core/agents/bus/core.h"
#include "lib/base/filepath.h"

namespace fernwick::host {
namespace fp = base::filepath;

namespace {

// The folder's path, none when the settings hold no folder of that id.
std::optional<std::string> FolderPath(hoststate::App& a, const std::string& id) {
  if (!a.rt || !a.rt->cfg) return std::nullopt;
  auto entry = a.rt->cfg->ServedFolderByID(id);
  if (!entry) return std::nullopt;
  return entry->Path;
}

// The folder's helper bus forgets path (a folder: everything under it).
void Forget(hoststate::App& a, const std::string& id, const std::string& path, bool dir) {
  if (!a.served_host) return;
  std::shared_ptr<wire::Core> bus = a.served_host->Wire(id);
  if (!bus) return;
  if (dir) {
    bus->ForgetUnder(path);
  } else {
    bus->Forget(path);
  }
}

// The canonical form of a path whose last element may no longer exist:
// its parent folder with links resolved, joined with that element.
std::string CanonicalGone(const std::string& path) {
  auto parent = fp::EvalSymlinks(fp::Dir(path));
  return parent ? fp::Join(*parent, fp::Base(path)) : path;
}

std::string Canonical(const std::string& path) {
  auto real = fp::EvalSymlinks(path);
  return real ? *real : path;
}

}  // namespace

void NoteServedStructure(hoststate::App& a, const std::string& id, const std::string& from, const std::string& to,
                         bool dir) {
  auto folder = FolderPath(a, id);
  if (!folder) return;
  const std::string old_path = fp::Join(*folder, from);
  const std::string new_path = fp::Join(*folder, to);
  Forget(a, id, old_path, dir);
  if (a.rt->core) {
    if (auto st = a.rt->core->RebindRecent(old_path, new_path); !st) {
      a.Logf("Could not follow the rename of {} to {}: {}", old_path, new_path, st.error().message());
    }
  }
  if (const tier::Store* store = a.tiers ? a.tiers->Store() : nullptr) {
    if (auto st = store->Rebind(old_path, new_path); !st) {
      a.Logf("Could not move the trust records of {} to {}: {}", old_path, new_path, st.error().message());
    }
  }
  // The session link is kept under the canonical path.
  const std::string key = CanonicalGone(old_path);
  const std::string moved = Canonical(new_path);
  sessionbind::Store links(fp::Join(a.rt->config_dir, "agent", "bindings.json"));
  if (auto st = links.Rebind(key, moved); !st) {
    a.Logf("Could not move the session link of {} to {}: {}", old_path, new_path, st.error().message());
  }
  // Installed apps whose document moved follow it.
  installed::NoteAppStructureMove(a, old_path, new_path, dir);
}

void NoteServedCopy(hoststate::App& a, const std::string& id, const std::string& source, const std::string& copy) {
  auto folder = FolderPath(a, id);
  if (!folder) return;
  const tier::Store* store = a.tiers ? a.tiers->Store() : nullptr;
  if (!store) return;
  const std::string from = fp::Join(*folder, source);
  const std::string to = fp::Join(*folder, copy);
  if (auto st = store->NoteCopy(from, to); !st) {
    a.Logf("Could not record the copy of {} at {}: {}", from, to, st.error().message());
  }
}

void NoteServedRetire(hoststate::App& a, const std::string& id, const std::string& rel, bool dir) {
  auto folder = FolderPath(a, id);
  if (!folder) return;
  Forget(a, id, fp::Join(*folder, rel), dir);
}

void FillServedStructureHooks(hoststate::App& a, servedhost::Options& o) {
  o.OnStructure = [&a](const std::string& id, const std::string& from, const std::string& to, bool dir) {
    NoteServedStructure(a, id, from, to, dir);
  };
  o.OnCopy = [&a](const std::string& id, const std::string& source, const std::string& copy) {
    NoteServedCopy(a, id, source, copy);
  };
  o.OnRetire = [&a](const std::string& id, const std::string& rel, bool dir) { NoteServedRetire(a, id, rel, dir); };
}

}  // namespace fernwick::host
