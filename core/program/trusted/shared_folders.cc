#include "core/program/trusted/shared_folders.h"

#include "core/program/trusted/relink.h"
#include "core/system/config/config.h"
#include "core/system/platform/folder_identity.h"
#include "core/system/sync_detect/syncdetect.h"
#include "lib/base/filepath.h"

namespace fernwick::flows {

namespace fp = base::filepath;
using hoststate::App;

namespace {

std::string Detected(App& a, const std::string& path) {
  syncdetect::Detection d = syncdetect::Detect(path, a.rt->home);
  return d.found ? d.label : "";
}

}  // namespace

std::string SharedService(App& a, const std::string& path) {
  if (path.empty()) return "";
  if (TeamFolderFor(a, path)) return std::string(kTeamService);
  return Detected(a, path);
}

void SharedFacts(App& a, appcore::FolderFact& f) {
  if (f.path.empty() || !f.on_this_computer || f.missing || f.identity_changed) return;
  config::Config& cfg = *a.rt->cfg;
  std::string service = f.team ? std::string(kTeamService) : Detected(a, f.path);
  if (service.empty()) {
    if (auto own = cfg.SharedFolderFor(f.path, platform::DirIdentity); own && own->On) service = own->Service;
  }
  if (service.empty()) return;
  f.shared_service = std::move(service);
  auto nearest = cfg.NearestShared(f.path, platform::DirIdentity);
  f.shared_on = nearest && nearest->On;
}

std::optional<appcore::FolderShared> AppShared(App& a, const std::string& file) {
  const std::string folder = fp::Dir(file);
  std::string service = SharedService(a, folder);
  auto nearest = a.rt->cfg->NearestShared(folder, platform::DirIdentity);
  if (service.empty() && nearest && nearest->On) service = nearest->Service;
  if (service.empty()) return std::nullopt;
  return appcore::FolderShared{service, nearest && nearest->On};
}

}  // namespace fernwick::flows
