#include "core/program/installed/addresses.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "core/apps/host/host.h"
#include "core/apps/store/paths.h"
#include "core/apps/store/store.h"
#include "core/pages/session/paths.h"
#include "core/program/installed/app_access.h"
#include "core/program/sites/owner.h"
#include "core/program/sites/sites.h"
#include "core/system/config/config.h"
#include "core/system/paths/path_rules.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/http/url.h"

namespace fernwick::installed {

using hoststate::App;
using hoststate::SaveConfig;

namespace fp = base::filepath;

namespace {

void InstallSlugTaken(App& a) {
  a.rt->cfg->SetSlugTaken([&a](const std::string& slug) { return flows::AppAddressTaken(a, slug); });
}

// A new address for r. REQUIRES: a.mu held, the slug-taken check installed.
std::string ChooseAddressLocked(App& a, const Record& r) {
  const std::string path = CanonicalPath(r.document_path);
  std::string slug = a.rt->cfg->SiteSlug(path);
  if (!slug.empty() && !IsDeclaredTrustedPath(a, path) && !flows::AppAddressTaken(a, slug)) {
    a.rt->cfg->DropSiteSlug(path);
    return slug;
  }
  return a.rt->cfg->AllocateWordSlug([&a](const std::string& s) { return flows::AppAddressTaken(a, s); }, nullptr);
}

// Sets the address only while the stored one is still empty.
base::Result<Record> StoreAddress(pageapps::Store& store, const std::string& id, const std::string& address) {
  return store.Update(id, [&address](Record& rec) {
    if (rec.address.empty()) rec.address = address;
  });
}

}  // namespace

std::string CanonicalPath(const std::string& path) {
  if (path.empty()) return path;
  auto resolved = flows::DocumentPath(path);
  return resolved ? *resolved : fp::Clean(path);
}

std::string AppHost(App& a, const std::string& address) {
  return fmt::format("{}.localhost:{}", address, a.rt->port.load());
}

bool IsDeclaredTrustedPath(App& a, const std::string& path) {
  for (const config::TrustedFolder& tf : a.rt->cfg->TrustedFolderList()) {
    if (server::session::SamePath(tf.Path, path)) return true;
  }
  return false;
}

void InitPageAppAddresses(App& a) {
  if (!a.rt->cfg) return;
  InstallSlugTaken(a);
  pageapps::Store* store = AppStore(a);
  if (!store) return;
  std::lock_guard lk(a.mu);
  bool lacked = false;
  for (const Record& r : store->List()) {
    if (!r.address.empty()) continue;
    lacked = true;
    std::string address = ChooseAddressLocked(a, r);
    if (address.empty()) continue;
    if (auto st = StoreAddress(*store, r.id, address); !st) {
      a.Logf("HTML file apps: could not persist migrated address for {}: {}", r.name, st.error().message());
    }
  }
  if (lacked) SaveConfig(a, "migrating app addresses");
}

Record EnsureAppAddress(App& a, Record r) {
  if (!r.address.empty()) return r;
  pageapps::Store* store = AppStore(a);
  if (!r.id.empty() && store) {
    if (auto stored = store->Get(r.id); stored && !stored->address.empty()) {
      r.address = stored->address;
      return r;
    }
  }
  std::string address;
  {
    std::lock_guard lk(a.mu);
    InstallSlugTaken(a);
    address = ChooseAddressLocked(a, r);
    SaveConfig(a, "allocating app address " + address);
  }
  if (address.empty()) return r;
  r.address = address;
  if (!r.id.empty() && store && store->Get(r.id)) {
    (void)StoreAddress(*store, r.id, address);
    // Two callers racing both end with the address that reached the store
    // first; the other slug was never remembered and stays free.
    if (auto stored = store->Get(r.id); stored && !stored->address.empty()) r.address = stored->address;
  }
  return r;
}

void RetireAppAddress(App& a, const std::string& address) {
  if (address.empty() || !a.rt->cfg) return;
  std::lock_guard lk(a.mu);
  a.rt->cfg->RetireSlug(address);
  SaveConfig(a, "retiring app address " + address);
}

std::optional<Record> AppRecordByID(App& a, const std::string& id) {
  pageapps::Store* store = AppStore(a);
  if (id.empty() || !store) return std::nullopt;
  return store->Get(id);
}

bool LiveAppRecord(const Record& r) { return pageapps::LauncherPresent(r.launcher_path); }

std::optional<Record> AppRecordByAddress(App& a, const std::string& address) {
  pageapps::Store* store = AppStore(a);
  if (address.empty() || !store) return std::nullopt;
  for (Record& r : store->WithAddress(address)) {
    if (LiveAppRecord(r)) return std::move(r);
  }
  return std::nullopt;
}

namespace {

// The last element of a path, without a copy.
std::string_view BaseOf(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool Ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

std::vector<Record> RecordsOfDocument(pageapps::Store& store, const std::string& canonical) {
  const std::string_view name = BaseOf(canonical);
  return store.Matching([&](const Record& r) {
    // ASCII names that differ other than in letter case name other files;
    // names with other letters get the whole look.
    const std::string_view other = BaseOf(r.document_path);
    if (Ascii(other) && Ascii(name) && !base::EqualFold(other, name)) return false;
    return pageapps::SameDocumentPath(r.document_path, canonical) || SameResolvedPath(r.document_path, canonical);
  });
}

std::optional<Record> InstalledAppAtPath(App& a, const std::string& path) {
  pageapps::Store* store = AppStore(a);
  if (path.empty() || !store) return std::nullopt;
  // With no app installed nothing can match: the path is not resolved (a
  // served folder asks this of every request that may load a page).
  bool any = false;
  (void)store->Matching([&any](const Record&) {
    any = true;
    return false;
  });
  if (!any) return std::nullopt;
  for (Record& r : RecordsOfDocument(*store, CanonicalPath(path))) {
    if (LiveAppRecord(r)) return std::move(r);
  }
  return std::nullopt;
}

bool SameResolvedPath(const std::string& x, const std::string& y) {
  if (x.empty() || y.empty()) return false;
  if (x == y) return true;
  const std::string cx = CanonicalPath(x), cy = CanonicalPath(y);
  if (cx == cy) return true;
  if (!base::EqualFold(cx, cy)) return false;
  struct stat sx {}, sy {};
  if (::stat(cx.c_str(), &sx) != 0 || ::stat(cy.c_str(), &sy) != 0) return server::session::SamePath(cx, cy);
  return sx.st_dev == sy.st_dev && sx.st_ino == sy.st_ino;
}

std::optional<std::string> AppRedirectURL(App& a, const std::string& document, const std::string& raw_query,
                                          const Record& given) {
  const Record r = EnsureAppAddress(a, given);
  if (r.address.empty()) return std::nullopt;
  const std::string host = AppHost(a, r.address);
  std::string url;
  if (auto owner = flows::ResolveDocument(a, document); owner && owner->kind == flows::kOwnerServed) {
    std::vector<std::string> segs;
    for (const std::string& seg : base::Split(owner->relative_path, "/")) segs.push_back(http::PathEscape(seg));
    url = "http://" + host + "/" + base::Join(segs, "/");
  } else {
    const std::string home = CanonicalPath(a.rt->home), doc = CanonicalPath(document);
    if (!pathrel::ContainWithinHome(home, doc).second) return std::nullopt;
    auto rel = fp::Rel(home, doc);
    if (!rel) return std::nullopt;
    http::URL u;
    u.scheme = "http";
    u.host = host;
    u.path = "/" + *rel;
    url = u.String();
  }
  if (!raw_query.empty()) url += "?" + raw_query;
  return url;
}

}  // namespace fernwick::installed
