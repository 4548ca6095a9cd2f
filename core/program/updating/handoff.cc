#include "core/program/updating/handoff.h"

#include <chrono>
#include <map>
#include <vector>

#include "core/history/versions/store.h"
#include "core/pages/session/manager.h"
#include "core/pages/session/paths.h"
#include "core/program/cli/version.h"
#include "core/program/sites/anchors.h"
#include "core/program/sites/sites.h"
#include "core/program/trusted/kept_tokens.h"
#include "core/program/trusted/kept_tokens_file.h"
#include "core/system/config/config.h"
#include "core/system/platform/folder_identity.h"
#include "core/updates/state/records.h"
#include "core/updates/state/state.h"
#include "lib/base/encoding.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/random_bytes.h"
#include "lib/base/strings.h"
#include "lib/base/time_format.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::host {

using flows::KeptFile;
using flows::KeptFolder;
using flows::KeptPage;
using flows::KeptSite;
using flows::Site;
using hoststate::App;
namespace fp = base::filepath;
namespace session = server::session;

namespace {

using namespace std::chrono_literals;
constexpr std::string_view kLabel = "Update handoff";
constexpr auto kHandoffFresh = 60s;

json::Value Strings(const std::vector<std::string>& v) {
  json::Value a = json::Value::MakeArray();
  for (const auto& s : v) a.Append(s);
  return a;
}

json::Value EncodeSite(const KeptSite& s) {
  json::Value o = json::Value::MakeObject();
  o.Set("key", s.key);
  o.Set("slug", s.slug);
  o.Set("anchor", s.anchor);
  o.Set("trusted", s.trusted);
  json::Value files = json::Value::MakeArray();
  for (const KeptFile& f : s.files) {
    json::Value e = json::Value::MakeObject();
    e.Set("path", f.path);
    e.Set("via", f.via);
    e.Set("token", f.token);
    if (!f.identity.empty()) e.Set("identity", f.identity);
    files.Append(std::move(e));
  }
  o.Set("files", s.files.empty() ? json::Value() : std::move(files));
  if (!s.granted_roots.empty()) o.Set("grantedRoots", Strings(s.granted_roots));
  if (!s.grant_identities.empty()) {
    json::Value ids = json::Value::MakeObject();
    for (const auto& [k, v] : s.grant_identities) ids.Set(k, v);
    o.Set("grantIdentities", std::move(ids));
  }
  return o;
}

json::Value EncodeFolder(const KeptFolder& f) {
  json::Value o = json::Value::MakeObject();
  o.Set("id", f.id);
  o.Set("name", f.name);
  o.Set("path", f.path);
  json::Value pages = json::Value::MakeArray();
  for (const KeptPage& p : f.pages) {
    json::Value e = json::Value::MakeObject();
    e.Set("path", p.path);
    e.Set("token", p.token);
    if (!p.prev.empty()) e.Set("prev", Strings(p.prev));
    e.Set("used", p.used);
    pages.Append(std::move(e));
  }
  o.Set("pages", std::move(pages));
  return o;
}

std::vector<std::string> StringList(const json::Value& v, std::string_view key) {
  std::vector<std::string> out;
  const json::Value* a = v.Find(key);
  if (!a || !a->IsArray()) return out;
  for (const json::Value& e : a->array()) {
    if (e.IsString()) out.push_back(e.string());
  }
  return out;
}

KeptSite DecodeSite(const json::Value& v) {
  KeptSite s;
  s.key = update::TextOf(v, "key");
  s.slug = update::TextOf(v, "slug");
  s.anchor = update::TextOf(v, "anchor");
  if (const json::Value* t = v.Find("trusted"); t && t->IsBool()) s.trusted = t->bool_value();
  if (const json::Value* files = v.Find("files"); files && files->IsArray()) {
    for (const json::Value& e : files->array()) {
      s.files.push_back(KeptFile{.path = update::TextOf(e, "path"),
                                 .via = static_cast<int>(update::IntOf(e, "via")),
                                 .token = update::TextOf(e, "token"),
                                 .identity = update::TextOf(e, "identity")});
    }
  }
  s.granted_roots = StringList(v, "grantedRoots");
  if (const json::Value* ids = v.Find("grantIdentities"); ids && ids->IsObject()) {
    for (const json::Member& m : ids->object().members()) {
      if (m.value.IsString()) s.grant_identities[m.key] = m.value.string();
    }
  }
  return s;
}

KeptFolder DecodeFolder(const json::Value& v) {
  KeptFolder f{update::TextOf(v, "id"), update::TextOf(v, "name"), update::TextOf(v, "path"), {}};
  if (const json::Value* pages = v.Find("pages"); pages && pages->IsArray()) {
    for (const json::Value& e : pages->array()) {
      f.pages.push_back(KeptPage{update::TextOf(e, "path"), update::TextOf(e, "token"), StringList(e, "prev"),
                                 update::TextOf(e, "used")});
    }
  }
  return f;
}

// Whether the file at path holds exactly the newest version the version
// store keeps for it (an editor's save-by-replace of the same bytes).
bool MatchesNewestVersion(App& a, const std::string& path) {
  if (!a.rt->versions) return false;
  auto st = base::Lstat(path);
  if (!st || !st->is_regular) return false;
  auto real = fp::EvalSymlinks(path);
  if (!real || fp::Clean(*real) != path) return false;
  auto bytes = base::ReadFile(path);
  if (!bytes) return false;
  auto newest = a.rt->versions->Newest(path);
  return newest && !newest->bytes.empty() && newest->bytes == *bytes;
}

bool MatchesFileIdentity(App& a, const std::string& path, const std::string& identity) {
  if (identity.empty()) return false;
  if (platform::MatchDirIdentity(path, identity, a.rt->home).match) return true;
  return MatchesNewestVersion(a, path);
}

int RestoreHandoffFiles(App& a, Site& site, std::string_view label, const KeptSite& rec) {
  int restored = 0;
  std::vector<std::string> restored_paths;
  for (const KeptFile& f : rec.files) {
    if (!session::EqualOrUnder(f.path, site.anchor)) {
      a.Logf("{}: {} is outside {}; skipping it", label, f.path, site.anchor);
      continue;
    }
    if (rec.key == rec.anchor) {
      auto anchor = flows::TrustedAnchor(a, f.path);
      bool belongs = rec.trusted ? (anchor && *anchor == rec.anchor) : !anchor;
      if (!belongs) {
        a.Logf("{}: {} belongs to another folder's address now; skipping it", label, f.path);
        continue;
      }
    }
    {
      std::lock_guard lk(a.mu);
      auto other = flows::LookupLocked(a, f.path, nullptr);
      if (other && other.get() != &site) {
        a.Logf("{}: {} is already open at another address; skipping it", label, f.path);
        continue;
      }
    }
    if (!MatchesFileIdentity(a, f.path, f.identity)) {
      a.Logf("{}: {} is not the file the tab opened (identity changed or not recorded); skipping it", label, f.path);
      continue;
    }
    auto r = site.sessions->RestoreRegistration(f.path, static_cast<session::Provenance>(f.via), f.token);
    if (!r) {
      a.Logf("{}: could not restore {}: {}", label, f.path, r.error().message());
      continue;
    }
    restored++;
    restored_paths.push_back(f.path);
  }
  if (restored == 0 || rec.granted_roots.empty()) return restored;
  for (const std::string& path : restored_paths) {
    if (flows::NeedsTrustWarning(a, site.trusted, path)) {
      a.Logf("{}: {} needs the warning now; its site's read grants are not restored", label, path);
      return restored;
    }
  }
  for (const std::string& root : rec.granted_roots) {
    auto real = fp::EvalSymlinks(root);
    if (!real || fp::Clean(*real) != root) {
      a.Logf("{}: the grant on {} no longer resolves to itself; skipping it", label, root);
      continue;
    }
    auto id = rec.grant_identities.find(root);
    if (id == rec.grant_identities.end() || !platform::MatchDirIdentity(root, id->second, a.rt->home).match) {
      a.Logf("{}: the folder granted at {} is not the one approved (identity changed or not recorded); skipping it",
             label, root);
      continue;
    }
    if (auto st = site.sessions->GrantCanonicalRoot(root); !st) {
      a.Logf("{}: could not restore the grant on {}: {}", label, root, st.error().message());
    }
  }
  return restored;
}

int RestoreHandoffSite(App& a, std::string_view label, const KeptSite& rec) {
  if (base::HasPrefix(rec.key, "app:")) {
    // No installed app has a site of its own in this build.
    a.Logf("{}: {} is an installed app's site, which this build does not run; skipping it", label, rec.key);
    return 0;
  }
  if (a.rt->cfg->SiteSlug(rec.key) != rec.slug) {
    a.Logf("{}: {} is no longer remembered under {}; skipping it", label, rec.key, rec.slug);
    return 0;
  }
  if (rec.trusted) {
    auto live = flows::SiteBySlug(a, rec.slug);
    if (!live || live->Closed() || !live->trusted || live->key != rec.key) {
      a.Logf("{}: trusted folder {} has no live site; skipping it", label, rec.anchor);
      return 0;
    }
    return RestoreHandoffFiles(a, *live, label, rec);
  }
  if (auto live = flows::SiteBySlug(a, rec.slug); live && !live->Closed()) {
    a.Logf("{}: {} is already live; skipping it", label, rec.slug);
    return 0;
  }
  if (rec.key == rec.anchor && flows::TrustedAnchor(a, rec.anchor)) {
    a.Logf("{}: {} is inside a trusted folder now; skipping it", label, rec.anchor);
    return 0;
  }
  auto site = flows::BuildSite(a, rec.anchor, rec.key, false);
  site->Arm();
  int n = RestoreHandoffFiles(a, *site, label, rec);
  bool published = false;
  {
    std::lock_guard lk(a.mu);
    if (n > 0 && !a.stopping && !flows::SiteBySlug(a, rec.slug) && site->slug == rec.slug) {
      flows::PublishLocked(a, site);
      published = true;
    } else if (site->fresh_slug) {
      a.rt->cfg->DropSiteSlug(rec.key);
    }
  }
  if (!published) {
    site->Close();
    return 0;
  }
  a.Logf("{}: site restored for {} at http://{}", label, rec.anchor, site->host);
  return n;
}

}  // namespace

std::string HandoffPath(const std::string& config_dir) { return fp::Join(config_dir, "update-handoff.json"); }

base::Status WriteUpdateHandoff(App& a, const std::string& path, const std::string& target_version) {
  auto tx = base::SecureRandomBytes(16);
  if (!tx) return base::Fail("cannot generate a transaction id: " + tx.error().message());
  std::vector<std::shared_ptr<Site>> sites;
  {
    std::lock_guard lk(a.mu);
    sites = a.sites;
  }
  json::Value list = json::Value::MakeArray();
  for (const auto& s : sites) {
    if (s->Closed()) continue;
    KeptSite rec;
    {
      std::lock_guard lk(a.mu);
      rec.key = s->key, rec.slug = s->slug, rec.anchor = s->anchor, rec.trusted = s->trusted;
    }
    session::Snapshot snap = s->sessions->TakeSnapshot();
    if (snap.registrations.empty() && snap.granted_roots.empty()) continue;
    for (const auto& r : snap.registrations) {
      rec.files.push_back(KeptFile{.path = r.path,
                                   .via = static_cast<int>(r.via),
                                   .token = r.token,
                                   .identity = platform::DirIdentity(r.path)});
    }
    rec.granted_roots = snap.granted_roots;
    for (const auto& g : snap.granted_roots) rec.grant_identities[g] = platform::DirIdentity(g);
    list.Append(EncodeSite(rec));
  }
  json::Value v = json::Value::MakeObject();
  v.Set("schema", 1);
  v.Set("transaction", base::HexEncode(*tx));
  v.Set("created", base::FormatRFC3339Nano(std::chrono::system_clock::now(),
                                           base::LocalOffsetSeconds(std::chrono::system_clock::now())));
  v.Set("targetVersion", target_version);
  v.Set("port", static_cast<long long>(a.rt->port.load()));
  v.Set("sites", list.size() ? std::move(list) : json::Value());
  if (flows::KeptTokens* kept = a.kept_tokens.load()) {
    auto folders = kept->ServedFolderTokens(std::chrono::duration_cast<std::chrono::seconds>(
                                                std::chrono::system_clock::now().time_since_epoch())
                                                .count() /
                                            86400);
    if (!folders.empty()) {
      json::Value fs = json::Value::MakeArray();
      for (const auto& f : folders) fs.Append(EncodeFolder(f));
      v.Set("folders", std::move(fs));
    }
  }
  auto bytes = TRY(json::Write(v, json::GoIndentOptions()));
  // Whole or absent when a process is killed; not synced: it lives only
  // until the next version has taken the sessions over, which a power loss
  // ends anyway, and the sync would hold the restart up.
  return base::WriteFileAtomic(path, bytes, {.mode = 0600, .sync = false});
}

base::Result<int> RestoreUpdateHandoff(App& a, const std::string& path) {
  auto bytes = base::ReadFile(path);
  if (!bytes && bytes.error().Is(base::kNotExist)) return 0;
  if (!update::Unjudged(update::UpdatesDir(a.rt->config_dir))) RemoveUpdateHandoff(a, path);
  if (!bytes) return base::Fail("cannot read the update handoff: " + bytes.error().message());
  auto v = json::Read(*bytes);
  if (!v || !v->IsObject()) {
    return base::Fail("cannot parse the update handoff: " + (v ? std::string("not a JSON object") : v.error().message()));
  }
  int64_t schema = update::IntOf(*v, "schema");
  if (schema != 1) return base::Fail(fmt::format("update handoff schema {} is not supported", schema));
  std::string tx = update::TextOf(*v, "transaction");
  std::string created_text = update::TextOf(*v, "created");
  auto created = base::ParseRFC3339(created_text);
  if (!created) return base::Fail("cannot parse the update handoff: " + created.error().message());
  if (std::chrono::system_clock::now() - *created > kHandoffFresh) {
    return base::Fail(fmt::format("update handoff {} is stale (created {})", tx, base::FormatRFC3339(*created)));
  }
  std::string target = update::TextOf(*v, "targetVersion");
  if (target != client::kVersion) {
    return base::Fail(fmt::format("update handoff {} targets version {}, this is {}", tx, target, client::kVersion));
  }
  int64_t port = update::IntOf(*v, "port");
  if (port != a.rt->port.load()) {
    return base::Fail(fmt::format("update handoff {} is for port {}, this process serves {}", tx, port,
                                  a.rt->port.load()));
  }
  int total = 0;
  if (const json::Value* sites = v->Find("sites"); sites && sites->IsArray()) {
    for (const json::Value& s : sites->array()) total += RestoreHandoffSite(a, kLabel, DecodeSite(s));
  }
  if (const json::Value* folders = v->Find("folders"); folders && folders->IsArray()) {
    if (flows::KeptTokens* kept = a.kept_tokens.load()) {
      for (const json::Value& f : folders->array()) total += kept->RestoreFolderPages(kLabel, DecodeFolder(f));
    }
  }
  a.Logf("Update handoff {} restored {} registration(s)", tx, total);
  return total;
}

void RemoveUpdateHandoff(App& a, const std::string& path) {
  if (auto st = base::Remove(path); !st && !st.error().Is(base::kNotExist)) {
    a.Logf("Could not delete the update handoff {}: {}", path, st.error().message());
  }
}

}  // namespace fernwick::host
