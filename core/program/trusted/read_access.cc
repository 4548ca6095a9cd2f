#include "core/program/trusted/read_access.h"

#include <algorithm>

#include "core/program/app_state/app.h"
#include "core/program/trusted/kept_tokens.h"
#include "core/program/sites/sites.h"
#include "core/pages/session/manager.h"

namespace fernwick::flows {

using hoststate::App;

namespace {

std::vector<std::shared_ptr<Site>> LiveSites(App& a) {
  std::lock_guard lk(a.mu);
  return a.sites;
}

}  // namespace

std::vector<appcore::ReadAccess> ReadAccessFacts(App& a) {
  std::vector<appcore::ReadAccess> rows;
  for (const auto& s : LiveSites(a)) {
    if (s->Closed()) continue;
    std::vector<std::string> grants = s->sessions->ReadGrants();
    if (grants.empty()) continue;
    std::vector<std::string> pages;
    for (const auto& r : s->sessions->Registrations()) pages.push_back(r.path);
    std::sort(pages.begin(), pages.end());
    for (const std::string& g : grants) rows.push_back({ReadAccessID(s->key, g), g, "", pages});
  }
  if (KeptTokens* kept = a.kept_tokens.load()) {
    for (const KeptSite& rec : kept->Waiting()) {
      std::vector<std::string> pages;
      for (const KeptFile& f : rec.files) pages.push_back(f.path);
      std::sort(pages.begin(), pages.end());
      for (const std::string& g : rec.granted_roots) rows.push_back({ReadAccessID(rec.key, g), g, "", pages});
    }
  }
  std::sort(rows.begin(), rows.end(), [](const appcore::ReadAccess& x, const appcore::ReadAccess& y) {
    return x.folder != y.folder ? x.folder < y.folder : x.id < y.id;
  });
  return rows;
}

std::optional<shellapi::Refusal> RemoveReadAccess(App& a, const std::string& id) {
  for (const auto& s : LiveSites(a)) {
    for (const std::string& g : s->sessions->ReadGrants()) {
      if (ReadAccessID(s->key, g) != id) continue;
      s->sessions->RevokeReadRoot(g);
      return std::nullopt;
    }
  }
  if (KeptTokens* kept = a.kept_tokens.load()) kept->ForgetKeptGrant(id);
  return std::nullopt;
}

}  // namespace fernwick::flows
