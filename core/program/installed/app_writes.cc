#include "core/program/installed/app_writes.h"

#include "core/apps/app_files/apps_at.h"
#include "core/apps/host/host.h"
#include "core/apps/store/store.h"
#include "core/pages/session/manager.h"
#include "core/program/installed/addresses.h"
#include "core/program/sites/sites.h"
#include "core/shell/state/core_state.h"
#include "core/system/config/config.h"
#include "core/system/platform/download_mark.h"
#include "core/system/platform/folder_identity.h"
#include "core/trust/code_identity/codeset.h"
#include "lib/base/crypto.h"

namespace fernwick::installed {

using hoststate::App;

void NoteBeforeOwnWrite(App& a, const std::string& path, std::string_view bytes) {
  if (a.apps) a.apps->own_writes().Record(CanonicalPath(path), bytes);
}

void ForgetFailedOwnWrite(App& a, const std::string& path, std::string_view bytes) {
  if (a.apps) a.apps->own_writes().ClearIf(CanonicalPath(path), bytes);
}

bool IsOwnAppWrite(App& a, const std::string& path, std::string_view bytes) {
  return a.apps && a.apps->own_writes().Is(CanonicalPath(path), bytes);
}

void NoteAppWrite(App& a, const std::string& path, std::string_view bytes) {
  NoteBeforeOwnWrite(a, path, bytes);
  pageapps::Store* store = a.apps ? a.apps->stores().apps.get() : nullptr;
  if (!store) return;
  const std::vector<pageapps::Record> apps = appfiles::InstalledAppsAt(*store, path, true);
  if (apps.empty()) return;
  auto set = codeset::Of(bytes);
  const std::string code = set ? set->HashV2 : "";
  for (const pageapps::Record& r : apps) {
    const std::string doc = CanonicalPath(r.document_path);
    const std::string mark = platform::MarkDigest(doc).value_or("");
    const bool shared = a.rt->cfg->SharedOn(doc, [](const std::string& p) { return platform::DirIdentity(p); });
    if (auto st = store->AppWrite(r.id, code, mark, shared); !st) {
      a.Logf("HTML file apps: could not record an app's write on {}: {}", r.name, st.error().message());
    }
  }
  if (a.rt->core) a.rt->core->Changed();
}

void RecordServerOutsideObservation(App& a, const std::string& path, std::string_view bytes) {
  std::shared_ptr<server::session::File> file;
  {
    std::lock_guard lk(a.mu);
    for (const auto& site : a.sites) {
      if (site->Closed()) continue;
      if ((file = site->sessions->LookupByPath(path))) break;
    }
  }
  if (!file) return;
  std::lock_guard held(*file);
  file->NoteExternalWrite(base::Sha256Hex(bytes));
}

}  // namespace fernwick::installed
