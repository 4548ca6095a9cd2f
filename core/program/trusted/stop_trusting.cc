// Stopping trusting a folder from the shell: a folder that is also served
// stops being served first (its mount, its record and the live-room
// service's hold on it), without losing unsaved edits unless forced.
#include "core/program/sync/service.h"
#include "core/program/trusted/trust_refusal.h"
#include "core/shell/planner/refusals.h"
#include "core/system/config/config.h"
#include "core/shell/state/core_state.h"
#include "core/program/trusted/trusted_folders.h"
#include "core/program/sync/switches.h"
#include "core/program/sites/unsaved.h"
#include "core/served/mounts/mounts.h"
#include "core/sync/service_program/runner.h"

namespace fernwick::flows {

using hoststate::App;

namespace {

shellapi::Refusal Unsaved(App& a, const std::string& subject, std::vector<std::string> documents) {
  shellapi::Refusal r = TrustRefusal(a, "unsaved-edits", subject);
  r.documents = std::move(documents);
  return r;
}

// Asks the live-room service to let go of a folder: the documents it kept
// unsaved edits of (empty when it let go or does not run), or its error.
base::Result<std::vector<std::string>> ReleaseRoot(App& a, const std::string& id) {
  if (!a.service) return std::vector<std::string>{};
  return a.service->RemoveRoot(id);
}

void RemoveRecord(App& a, const config::ServedFolder& served) {
  a.rt->cfg->RemoveServedFolder(served.ID);
  hoststate::SaveConfig(a, "remove served folder " + served.Name);
}

void Teardown(App& a, const config::ServedFolder& served) {
  if (a.mounts) a.mounts->TeardownServedMount(served.ID, served.Name);
}

// Ends serving a folder whose pages may hold unsaved edits: they are dropped.
void ForceStopServing(App& a, const config::ServedFolder& served) {
  Teardown(a, served);
  a.unsaved.ForgetUnder(served.Path);
  RemoveRecord(a, served);
  auto kept = ReleaseRoot(a, served.ID);
  if (!kept) {
    a.Logf("The live-room service did not answer while force-stopping {}: {}", served.Name, kept.error().message());
  }
  if (!a.service) return;
  if (kept && !kept->empty()) {
    // It still holds the folder's edits: only a fresh start lets them go.
    a.service->Want(false);
  }
  hostsync::WantService(a);
}

// Ends serving a folder unless its pages, or the live-room service, hold
// unsaved edits (then nothing changes and the refusal names them).
std::optional<shellapi::Refusal> StopServingKeepingEdits(App& a, const std::string& subject,
                                                         const config::ServedFolder& served) {
  if (auto lines = UnsavedTabsUnder(a, served.Path); !lines.empty()) return Unsaved(a, subject, std::move(lines));
  auto kept = ReleaseRoot(a, served.ID);
  if (!kept) {
    a.Logf("The live-room service did not answer while stopping {}: {}", served.Name, kept.error().message());
  } else if (!kept->empty()) {
    return Unsaved(a, subject, std::move(*kept));
  }
  Teardown(a, served);
  RemoveRecord(a, served);
  hostsync::WantService(a);
  return std::nullopt;
}

}  // namespace

std::optional<shellapi::Refusal> StopTrustingFolder(App& a, const appcore::Effect& e) {
  std::optional<appcore::FolderFact> folder;
  for (appcore::FolderFact& f : TrustedFolderFacts(a)) {
    if (f.id == e.folder_id) {
      folder = std::move(f);
      break;
    }
  }
  if (!folder || folder->path.empty()) return TrustRefusal(a, "no-such-folder", e.folder_id);
  // A synced folder stops syncing first.
  if (auto refused = hostsync::StopSyncingFolder(a, e.folder_id)) return refused;
  if (auto served = a.rt->cfg->ServedFolderByID(e.folder_id); served && served->Serving) {
    if (e.force) {
      ForceStopServing(a, *served);
    } else if (auto refused = StopServingKeepingEdits(a, e.folder_id, *served)) {
      return refused;
    }
  }
  if (auto served = a.rt->cfg->ServedFolderByID(e.folder_id)) RemoveRecord(a, *served);
  if (auto st = UntrustFolder(a, folder->path); !st) {
    a.Logf("Could not stop trusting folder {}: {}", folder->path, st.error().message());
    return TrustRefusal(a, "failed");
  }
  return std::nullopt;
}

}  // namespace fernwick::flows
