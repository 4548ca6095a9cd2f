#include "core/program/offline_copies/core_offline.h"

#include <cstdlib>
#include <set>

#include "core/program/offline_copies/wiring.h"
#include "core/shell/state/core_state.h"
#include "core/system/config/config.h"
#include "core/system/platform/folder_identity.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/http/url.h"

namespace fernwick::mirror {

void OpenOffline(hoststate::App& a) {
  hoststate::Runtime& rt = *a.rt;
  auto dir = CopiesDir();
  if (!dir) {
    a.Logf("Offline copies are unavailable: {}", dir.error().message());
    return;
  }
  Policy policy = rt.cfg ? PolicyFor(rt.cfg->OfflineSettings()) : PolicyFor({});
  const char* ups = std::getenv("FERNWICK_OFFLINE_TEST_UPSTREAM");
  config::Config* cfg = rt.cfg.get();
  auto copies = OpenCopies(*dir, policy, TestUpstreams(ups ? ups : ""), [cfg] { return cfg && !cfg->OfflineCopies(); });
  if (!copies) {
    a.Logf("Offline copies are unavailable: {}", copies.error().message());
    return;
  }
  (*copies)->handler->Log = [&a](std::string_view line) { a.Log(line); };
  auto real = base::filepath::EvalSymlinks(*dir);
  rt.mirror_dir = real ? *real : *dir;
  rt.offline = std::shared_ptr<Copies>(std::move(*copies));
}

std::string OfflineBoot(hoststate::App& a, std::string_view page) {
  const auto& c = a.rt->offline;
  if (!c || c->off()) return std::string(page);
  return WithBootTag(page);
}

bool ServeOffline(hoststate::App& a, http::ResponseWriter& w, http::Request& r, std::string_view host) {
  const auto& c = a.rt->offline;
  if (!c || !Owns(r.path())) return false;
  auto hp = http::SplitHostPort(host);
  c->handler->Serve(w, r, hp ? hp->first : std::string(host));
  return true;
}

OfflineFacts Facts(hoststate::App& a) {
  const auto& c = a.rt->offline;
  if (!c) return {};
  auto [bytes, files] = c->store->Usage();
  return {true, bytes, files};
}

std::optional<std::string> ClearOffline(hoststate::App& a) {
  const auto& c = a.rt->offline;
  if (!c) return std::nullopt;
  c->ResetWarmer();
  auto st = c->store->Clear();
  if (st) return std::nullopt;
  a.Logf("Could not clear offline copies: {}", st.error().message());
  return st.error().message();
}

void ApplyPolicy(hoststate::App& a) {
  const auto& c = a.rt->offline;
  if (!c || !a.rt->cfg) return;
  c->store->SetPolicy(PolicyFor(a.rt->cfg->OfflineSettings()));
  c->ResetWarmer();
}

void ResetWarming(hoststate::App& a) {
  if (const auto& c = a.rt->offline) c->ResetWarmer();
}

std::vector<std::string> WarmFolders(hoststate::App& a) {
  std::vector<std::string> out;
  config::Config* cfg = a.rt->cfg.get();
  if (!cfg) return out;
  std::set<std::string> taken;
  auto take = [&](const std::string& path, const std::string& identity) {
    if (path.empty() || taken.contains(path) || !base::IsDir(path)) return;
    if (!identity.empty() && !platform::MatchDirIdentity(path, identity, a.rt->home).match) return;
    taken.insert(path);
    out.push_back(path);
  };
  for (const config::ServedFolder& f : cfg->ServedFolderList()) {
    if (f.Serving) take(f.Path, f.Identity);
  }
  for (const config::TrustedFolder& f : cfg->TrustedFolderList()) take(f.Path, f.Identity);
  return out;
}

std::vector<std::string> WarmFiles(hoststate::App& a) {
  // Installed apps' documents join the recent ones once the apps host keeps
  // a store of them.
  std::vector<std::string> out;
  if (!a.rt->core) return out;
  for (const recents::Entry& e : a.rt->core->RecentEntries()) out.push_back(e.path);
  return out;
}

void StartWarming(hoststate::App& a) {
  const auto& c = a.rt->offline;
  if (!c || !c->fetcher) return;
  auto w = std::make_unique<Warmer>();
  w->Fetch = c->fetcher.get();
  w->Folders = [&a] { return WarmFolders(a); };
  w->Files = [&a] { return WarmFiles(a); };
  w->Off = c->off;
  // No installed app's document is skipped until apps keep owners here.
  w->Skip = [](const std::string&) { return false; };
  c->StartWarming(std::move(w));
}

void FlushOffline(hoststate::App& a) {
  const auto& c = a.rt->offline;
  if (!c) return;
  c->StopWarming();
  if (auto st = c->store->Flush(); !st) a.Logf("Could not write the offline copies' indexes: {}", st.error().message());
}

}  // namespace fernwick::mirror
