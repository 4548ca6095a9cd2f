#include "core/program/effects/folder_effects.h"

#include <fmt/format.h>

#include "core/shell/planner/facts.h"
#include "core/shell/planner/refusals.h"
#include "core/system/config/config.h"
#include "core/shell/state/core_state.h"
#include "core/program/trusted/trusted_folders.h"
#include "core/program/front/effect_support.h"
#include "core/program/effects/sync_effects.h"
#include "core/program/sync/switches.h"
#include "core/system/platform/clipboard.h"
#include "core/served/mounts/mounts.h"

namespace fernwick::host {

namespace {

constexpr std::string_view kNotRunning = "served folders are not running yet";

// The served folder's address followed by "/"; an error when the id is not
// served.
base::Result<std::string> ServedAddressText(hoststate::App& a, const std::string& id) {
  auto entry = a.rt->cfg->ServedFolderByID(id);
  if (!entry || !entry->Serving) return base::Fail(fmt::format("no served folder with id \"{}\"", id));
  if (!a.mounts) return base::Fail(std::string(kNotRunning));
  return a.mounts->Address(*entry) + "/";
}

}  // namespace

std::optional<shellapi::Refusal> RevealFolder(const EffectCall& c) {
  std::string path;
  if (c.a.rt->core) {
    for (const appcore::FolderFact& f : c.a.rt->core->Facts().folders) {
      if (f.id == c.e.folder_id) {
        path = f.path;
        break;
      }
    }
  }
  if (path.empty()) return EffectRefusal(c.a, "no-such-folder", c.e.folder_id);
  if (auto st = RevealPath(c.a, path); !st) {
    c.a.Logf("Could not show folder {}: {}", path, st.error().message());
    return EffectRefusal(c.a, "failed");
  }
  return std::nullopt;
}

std::optional<shellapi::Refusal> ServeFolder(const EffectCall& c) {
  if (!c.a.mounts) {
    c.a.Logf("Could not serve folder {}: {}", c.e.path, kNotRunning);
    return EffectRefusal(c.a, "failed");
  }
  servedmount::Outcome out = c.a.mounts->ServeFolderNamed(c.e.path, c.e.name);
  if (out.refusal) {
    shellapi::Refusal r = std::move(*out.refusal);
    r.text = appcore::RefusalMessage(r, c.a.rt->core ? c.a.rt->core->OS() : "linux");
    return r;
  }
  if (out.error) {
    c.a.Logf("Could not serve folder {}: {}", c.e.path, out.error->message());
    return EffectRefusal(c.a, "failed");
  }
  if (c.e.shared) TurnOnShared(c.a, out.entry.Path.empty() ? c.e.path : out.entry.Path);
  return std::nullopt;
}

std::optional<shellapi::Refusal> TrustFolder(const EffectCall& c) {
  if (auto refused = flows::TrustFromAction(c.a, c.e)) return refused;
  if (c.e.shared) TurnOnShared(c.a, c.e.path);
  return std::nullopt;
}

std::optional<shellapi::Refusal> StopServingFolder(const EffectCall& c) {
  if (!c.a.mounts) {
    c.a.Logf("Could not stop serving folder {}: {}", c.e.folder_id, kNotRunning);
    return EffectRefusal(c.a, "failed");
  }
  // A synced folder stops syncing first.
  if (auto refused = hostsync::StopSyncingFolder(c.a, c.e.folder_id)) return refused;
  std::vector<std::string> unsaved;
  auto st = c.a.mounts->StopServing(c.e.folder_id, &unsaved);
  if (st) return std::nullopt;
  if (st.error().code() == servedmount::kUnsavedEdits) {
    shellapi::Refusal r = EffectRefusal(c.a, "unsaved-edits", c.e.folder_id);
    r.documents = std::move(unsaved);
    return r;
  }
  c.a.Logf("Could not stop serving folder {}: {}", c.e.folder_id, st.error().message());
  return EffectRefusal(c.a, "failed");
}

std::optional<shellapi::Refusal> CopyFolderAddress(const EffectCall& c) {
  auto text = ServedAddressText(c.a, c.e.folder_id);
  base::Status st = text ? (c.a.rt->copy_text ? c.a.rt->copy_text(*text) : platform::CopyText(*text))
                         : base::Status(std::unexpected(text.error()));
  if (!st) {
    c.a.Logf("Could not copy the address of folder {}: {}", c.e.folder_id, st.error().message());
    return EffectRefusal(c.a, "failed");
  }
  return std::nullopt;
}

}  // namespace fernwick::host
