#include "core/program/installed/app_scripts.h"

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <unordered_map>

#include "core/apps/host/host.h"
#include "core/apps/store/store.h"
#include "core/carried/app_scripts/projection.h"
#include "core/carried/app_scripts/projection_memo.h"
#include "core/carried/app_scripts/script_cache.h"
#include "core/carried/page_runtime/runtime_url.h"
#include "core/program/doc_access/document_access.h"
#include "core/program/installed/addresses.h"
#include "core/program/installed/app_access.h"
#include "core/program/installed/app_site.h"
#include "core/program/page_commands/wiring.h"
#include "core/program/script_fixes/apply.h"
#include "core/program/script_fixes/kept_copies.h"
#include "core/program/sync/notices.h"
#include "core/system/config/config.h"
#include "core/system/platform/folder_identity.h"
#include "core/trust/code_identity/codeset.h"
#include "core/trust/network_reach/origins.h"
#include "core/trust/questions/registry.h"
#include "lib/base/crypto.h"
#include "lib/base/needles.h"
#include "lib/base/strings.h"
#include "lib/http/url.h"

namespace fernwick::installed {

using hoststate::App;
using pageapps::Record;

// A script address a page may point at a copy: its parse and cache key.
struct Pinnable {
  http::URL url;
  std::string key;
};

// What the running core keeps of outside scripts besides the cache: the
// schedule of checks, when each app was last offered a fix, the pages last
// projected and which addresses of which pages may be pinned at all.
struct ScriptState {
  explicit ScriptState(App& a)
      : checks([&a](std::string name, scriptfix::Checks::Task t) { return a.tasks.Go(std::move(name), std::move(t)); },
               [this] { return Now(); }) {}

  std::chrono::steady_clock::time_point Now() {
    std::lock_guard lk(mu);
    return clock ? clock() : std::chrono::steady_clock::now();
  }

  std::mutex mu;
  scriptfix::Checks::Clock clock;  // guarded by mu
  std::map<std::string, std::chrono::steady_clock::time_point> offered;  // guarded by mu
  // By page address, NUL and script address: nothing for a page runtime
  // address or one that is not an https script.
  std::unordered_map<std::string, std::shared_ptr<const Pinnable>> pinnable;  // guarded by mu
  scriptfix::Checks checks;
  pageapps::ProjectionMemo projections;
};

namespace {

constexpr std::chrono::seconds kOfferQuiet{60};
constexpr std::chrono::seconds kOfferWithin{120};
constexpr size_t kMaxOffered = 1024;
constexpr size_t kMaxPinnable = 4096;

ScriptState& StateOf(App& a) {
  std::call_once(a.script_state_once, [&a] { a.script_state = std::make_shared<ScriptState>(a); });
  return *a.script_state;
}

// Pending code is served with its scripts projected only for an app that
// counts as the person's own, outside a shared folder.
bool MayProject(App& a, const Record& r) {
  if (r.code.pending.empty()) return true;
  return CountsAsYours(a, r) && !SharedOn(a, CanonicalPath(r.document_path));
}

// Lower-case scheme and host, the default port dropped.
std::string NormalOrigin(const http::URL& u) {
  if (u.scheme.empty() || u.host.empty()) return "";
  std::string host = base::ToLower(u.host);
  const std::string port = u.Port();
  if ((u.scheme == "https" && port == "443") || (u.scheme == "http" && port == "80"))
    host.resize(host.size() - port.size() - 1);
  return u.scheme + "://" + host;
}

bool OriginInReach(const http::URL& u, const std::vector<std::string>& reach) {
  const std::string origin = NormalOrigin(u);
  if (origin.empty()) return false;
  for (const std::string& entry : reach) {
    auto e = http::Parse(entry);
    if (e && NormalOrigin(*e) == origin) return true;
  }
  return netlimit::Allows(reach, origin);
}

scriptfix::AllowTest AppAllowTest(App& a, const Record& r) {
  const bool yours = CountsAsYours(a, r);
  return [yours, reach = r.code.reach](const http::URL& u) {
    return scriptfix::HTTPSScript(u) && (yours || OriginInReach(u, reach));
  };
}

std::string OriginOf(const std::string& page_url) {
  auto u = http::Parse(page_url);
  if (!u || u->scheme.empty() || u->host.empty()) return "";
  return u->scheme + "://" + u->host;
}

void ScheduleCheck(App& a, const std::string& key, const std::string& origin, const scriptfix::AllowTest& allow,
                   const Record& r, const pageapps::CachedScriptMeta& entry) {
  if (!a.apps || a.apps->Closing()) return;
  std::string check_key = r.id + '\0' + key;
  scriptfix::Checks& checks = StateOf(a).checks;
  if (!checks.Due(check_key)) return;
  checks.Schedule(check_key, [&a, key, origin, allow, id = r.id, entry](const base::Context& ctx) {
    if (!a.apps) return;
    std::optional<Record> now = a.apps->Get(id);
    if (!now || !MayProject(a, *now)) return;
    auto bytes = scriptfix::FetchPinnedScript(ctx, entry.url, origin, allow);
    if (!bytes || a.apps->Closing() || ctx.Done()) return;
    const std::string digest = base::Sha256Hex(*bytes);
    if (digest == entry.sha256) return;
    hostsync::Notice(a, shellapi::Notice{.type = "notice",
                                         .id = "app-script-changed:" + id + ":" + key + ":" + digest,
                                         .kind = "appOutsideScriptChanged",
                                         .name = now->name,
                                         .detail = entry.url});
  });
}

}  // namespace

scriptfix::Checks& ScriptChecks(App& a) { return StateOf(a).checks; }

void SetScriptCheckClock(App& a, scriptfix::Checks::Clock now) {
  ScriptState& s = StateOf(a);
  std::lock_guard lk(s.mu);
  s.clock = std::move(now);
}

void CloseScriptChecks(App& a) { StateOf(a).checks.Close(); }

namespace {

// The parse and key of address when it may be pointed at a copy on
// page_url whatever the app (not the page runtime, an https script), else
// null. It depends on the two texts alone and is remembered.
std::shared_ptr<const Pinnable> PinnableOn(ScriptState& s, const std::string& page_url, std::string_view address) {
  std::string id = page_url;
  id += '\0';
  id += address;
  {
    std::lock_guard lk(s.mu);
    if (auto it = s.pinnable.find(id); it != s.pinnable.end()) return it->second;
  }
  std::shared_ptr<const Pinnable> p;
  if (!wispruntime::ParseRuntimeURL(address, wispruntime::BuiltinOptions(page_url))) {
    if (auto u = http::Parse(address); u && scriptfix::HTTPSScript(*u))
      p = std::make_shared<const Pinnable>(Pinnable{.url = std::move(*u), .key = pageapps::ScriptCacheKey(address)});
  }
  std::lock_guard lk(s.mu);
  if (s.pinnable.size() >= kMaxPinnable) s.pinnable.clear();
  s.pinnable.emplace(std::move(id), p);
  return p;
}

}  // namespace

std::string PinOutsideScripts(App& a, const base::Context& ctx, std::string page, const std::string& page_url,
                              const scriptfix::AllowTest& allow, const Record* record, bool live) {
  const std::string& config_dir = a.rt->config_dir;
  if (config_dir.empty()) return page;
  ScriptState& s = StateOf(a);
  const std::string origin = OriginOf(page_url);
  // The memo asks this resolver again on every load, so kept copies are
  // looked at, checks scheduled and missing copies fetched as without it.
  std::string slot = live ? "live" : "served";
  slot += '\0';
  slot += record ? record->id : "";
  slot += '\0';
  slot += page_url;
  return s.projections.Project(slot, std::move(page), [&](std::string_view address) -> std::optional<std::string> {
    std::shared_ptr<const Pinnable> p = PinnableOn(s, page_url, address);
    if (!p || (allow && !allow(p->url))) return std::nullopt;
    const std::string& key = p->key;
    if (auto kept = scriptfix::KeptCopy(config_dir, key)) {
      if (!live && record) ScheduleCheck(a, key, origin, allow, *record, *kept);
      return pageapps::LocalScriptAddress(key);
    }
    if (live) return std::nullopt;
    auto bytes = scriptfix::FetchPinnedScript(ctx, address, origin, allow);
    if (!bytes) return std::nullopt;
    if (auto st = pageapps::WriteCachedScriptOnce(config_dir, key, address, *bytes); !st) {
      a.Logf("HTML file apps: could not keep a copy of {}: {}", address, st.error().message());
      return std::nullopt;
    }
    return pageapps::LocalScriptAddress(key);
  });
}

std::string ProjectAppScripts(App& a, const base::Context& ctx, const std::string& path, std::string page,
                              const std::string& page_url, bool live) {
  // Most pages load no script at all: they are not looked up.
  static const base::NeedleSet script_tag({{"<script", true}});
  if (script_tag.Find(page) == 0) return page;
  const std::string canonical = CanonicalPath(path);
  if (pageapps::Store* store = AppStore(a); store && !a.apps->Closing()) {
    if (std::optional<Record> r = store->ForDocument(canonical)) {
      if (!MayProject(a, *r)) return page;
      return PinOutsideScripts(a, ctx, std::move(page), page_url, AppAllowTest(a, *r), &*r, live);
    }
  }
  if (pagecmd::Scripts* commands = pagecmd::PageCommands(a)) {
    if (auto [row, found] = commands->GrantOf(canonical); found && row.answer == "allow")
      return PinOutsideScripts(a, ctx, std::move(page), page_url, scriptfix::HTTPSScript, nullptr, live);
  }
  return page;
}

std::string AppOrigin(App& a, const Record& r) {
  if (!r.address.empty()) return "http://" + AppHost(a, r.address);
  return OriginOf(DocumentTargetForApp(a, r).url);
}

base::Status FixScripts(App& a, const base::Context& ctx, std::string_view planned, const scriptfix::Plan& plan,
                        const Record& r) {
  const std::string canonical = CanonicalPath(r.document_path);
  auto access = flows::DocumentAccessFor(a, canonical);
  if (!access && access.error().message() == flows::access::kNotReachable && !r.id.empty()) {
    if (RouteAppSite(a, canonical, server::session::ViaOpened, r)) access = flows::DocumentAccessFor(a, canonical);
  }
  if (!access) return std::unexpected(access.error());
  auto read = (*access)->Read(ctx);
  if (!read) return std::unexpected(read.error().err);
  if (read->bytes != planned) return base::Fail(std::string(scriptfix::kCannotFix));
  std::string fixed = TRY(scriptfix::ApplyScriptFixes(read->bytes, plan));
  auto saved = (*access)->Save(ctx, flows::access::Save{.html = std::move(fixed), .if_match = read->etag});
  if (!saved) return std::unexpected(saved.error().err);
  return base::Ok();
}

bool OfferScriptFix(App& a, const base::Context& within, const Record& r, const std::string& loaded_hash,
                    const std::vector<std::string>& unpinned) {
  ScriptState& s = StateOf(a);
  {
    const auto now = s.Now();
    std::lock_guard lk(s.mu);
    if (auto it = s.offered.find(r.id); it != s.offered.end() && now - it->second < kOfferQuiet) return false;
    if (s.offered.size() >= kMaxOffered) s.offered.clear();
    s.offered[r.id] = now;
  }
  if (!a.questions) return false;
  const base::Context ctx = base::WithTimeout(within, kOfferWithin);
  std::string bytes;
  bool fixable = false;
  if (r.owner == pageapps::kYours) {
    if (auto read = base::ReadFileLimited(r.document_path, 50 << 20)) {
      auto set = codeset::Of(*read);
      fixable = set && set->HashV2 == loaded_hash;
      if (fixable) bytes = std::move(*read);
    }
  }
  scriptfix::Plan plan;
  if (fixable) {
    plan = scriptfix::PlanScriptFixes(ctx, bytes, unpinned, r.document_path, AppOrigin(a, r));
  } else {
    for (const std::string& src : unpinned)
      plan.push_back({.fix = {.src = src, .action = "cannot", .why = "not-yours"}});
  }
  confirm::Ask q;
  q.kind = "appUnpinned";
  q.scope = "unpinned";
  q.power = "full-access";
  q.document = r.document_path;
  q.detail = r.name;
  q.owner = r.owner;
  q.fixes = scriptfix::FixesOf(plan);
  q.origin = fixable ? "mine" : r.owner == pageapps::kYours ? "" : "unknown";
  q.answers = {"deny"};
  const bool offered = scriptfix::Fixable(plan);
  if (offered) q.answers.push_back("fix-scripts");
  auto reply = a.questions->Ask(ctx, q);
  if (!reply) return false;
  a.questions->Close(reply->id);
  if (!offered || reply->choice != "fix-scripts") return false;
  if (auto st = FixScripts(a, ctx, bytes, plan, r); !st) {
    a.Logf("HTML file apps: could not fix the scripts of {}: {}", r.name, st.error().message());
    hostsync::Notice(a, shellapi::Notice{.type = "notice", .id = "scripts-not-fixed-" + r.id, .kind = "scriptsNotFixed",
                                         .name = r.name});
    return false;
  }
  return true;
}

}  // namespace fernwick::installed
