#include "core/program/installed/revoke_app.h"

#include <algorithm>
#include <memory>

#include "core/apps/declaration/parse.h"
#include "core/apps/host/host.h"
#include "core/apps/snapshots/compare.h"
#include "core/apps/snapshots/snapshot.h"
#include "core/apps/store/activity.h"
#include "core/program/installed/app_access.h"
#include "core/program/installed/app_windows.h"
#include "core/apps/store/grants.h"
#include "core/apps/store/store.h"
#include "core/program/installed/addresses.h"
#include "core/program/installed/app_activity.h"
#include "core/program/installed/live_revoke.h"
#include "core/program/sites/document_asks.h"
#include "core/shell/state/core_state.h"
#include "core/trust/code_identity/codeset.h"
#include "core/trust/questions/registry.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::installed {

using hoststate::App;
using pageapps::Grant;
using pageapps::Record;

namespace fp = base::filepath;

namespace {

// The largest document a claim reads.
constexpr int64_t kClaimReadLimit = 52428800;

base::Error NoSuchApp() { return base::Error(std::string(kNoSuchAppError)); }

pageapps::Grants* GrantsOf(App& a) { return a.apps ? a.apps->stores().grants.get() : nullptr; }

void AddOnce(std::vector<std::string>& list, const std::string& name) {
  if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}

// The code identity of the document, read whole when it is at most the
// claim's limit; "" otherwise.
std::string ClaimCode(const std::string& path, std::string* bytes) {
  auto info = base::Stat(path);
  if (!info || !info->is_regular || info->size > kClaimReadLimit) return "";
  auto data = base::ReadFile(path);
  if (!data) return "";
  auto set = codeset::Of(*data);
  if (!set) return "";
  if (bytes) *bytes = std::move(*data);
  return set->HashV2;
}

}  // namespace

base::Status RevokeGrants(App& a, const std::string& id, const std::function<bool(const Grant&)>& match, bool all) {
  pageapps::Grants* grants = GrantsOf(a);
  if (!grants) return std::unexpected(NoSuchApp());
  auto removed = TRY(grants->Delete([&](const Grant& g) { return g.app_id == id && match(g); }));
  std::vector<std::string> withdrawn, roots;
  for (const Grant& g : removed) {
    if (g.answer == pageapps::kAllow) AddOnce(withdrawn, g.power);
    if (g.root) AddOnce(roots, g.root->id);
    pageapps::Activity revoked = pageapps::Activity::Of("revoke", g.power);
    revoked.code = g.code;
    revoked.root = g.root ? g.root->path : "";
    LogApp(a, id, std::move(revoked));
  }
  if (all) {
    AddOnce(withdrawn, "files");
    AddOnce(withdrawn, "ai");
  }
  if (!withdrawn.empty()) (void)TellRevoked(a, id, withdrawn, all, roots);
  MarkChanged(a);
  return {};
}

base::Status SetAppAskAI(App& a, const std::string& id, bool on) {
  pageapps::Grants* grants = GrantsOf(a);
  if (!grants) return std::unexpected(NoSuchApp());
  if (on) {
    TRY(grants->Delete([&](const Grant& g) {
      return g.app_id == id && g.power == "ai" && g.scope.empty() && g.answer == pageapps::kNever;
    }));
    MarkChanged(a);
    return {};
  }
  pageapps::Grant never = pageapps::Grant::Of(id, "ai", "", std::string(pageapps::kNever));
  never.at = pageapps::Stamp::UTC(std::chrono::system_clock::now());
  TRY(grants->Put(std::move(never)));
  LogApp(a, id, pageapps::Activity::Of("never", "ai"));
  (void)TellRevoked(a, id, {"ai"});
  return {};
}

base::Status AllowAppAsking(App& a, const std::string& id, const std::string& power) {
  pageapps::Grants* grants = GrantsOf(a);
  if (!grants) return std::unexpected(NoSuchApp());
  std::string meant = power, scope;
  if (power == "ai-hourly") meant = "ai", scope = "hourly";
  if (power == "files-keep") meant = "files";
  TRY(grants->Delete([&](const Grant& g) {
    if (g.app_id != id || g.power != meant || g.answer != pageapps::kNever) return false;
    return meant != "ai" || g.scope == scope;
  }));
  MarkChanged(a);
  return {};
}

base::Status ClaimApp(App& a, const std::string& id) {
  std::optional<Record> r = a.apps ? a.apps->Get(id) : std::nullopt;
  if (!r) return std::unexpected(NoSuchApp());
  if (r->owner != "elsewhere" || !base::IsRegular(r->document_path))
    return std::unexpected(base::Error(std::string(kNotClaimable)));
  const bool started = a.tasks.Go("claim " + r->name, [&a, rec = *r](const base::Context& stop) {
    if (!AskClaimApp(a, stop, rec)) return;
    LogApp(a, rec.id, pageapps::Activity::Of("claim"));
    MarkChanged(a);
  });
  if (!started) return base::Fail("installed: the claim question could not be started");
  return {};
}

bool AskClaimApp(App& a, const base::Context& ctx, const Record& r) {
  if ((!a.shell && !a.native_grants) || !a.questions) return false;
  std::string bytes;
  const std::string code = ClaimCode(r.document_path, &bytes);
  if (code.empty()) return false;
  confirm::Ask q;
  q.kind = "claimDocument";
  q.document = r.document_path;
  q.folder = fp::Base(fp::Dir(r.document_path));
  q.path = fp::Dir(r.document_path);
  q.origin = r.owner == "yours" ? "mine" : "unknown";
  q.owner = r.owner;
  q.answers = {"deny", "allow"};
  q.typed = true;
  q.raise = true;
  std::vector<std::string> powers;
  if (auto decl = pageapps::ParseDeclaration(bytes)) powers = decl->Powers();
  if (auto snap = pageapps::TakeSnapshot(bytes, code, powers))
    q.code_change = std::make_shared<const pageapps::Change>(pageapps::Compare(pageapps::Snapshot{}, true, *snap, {}));
  auto reply = a.questions->Ask(ctx, q);
  if (!reply) return false;
  a.questions->Close(reply->id);
  if (reply->choice != "allow" || base::TrimSpace(reply->text) != kClaimWords) return false;
  // Still an app from elsewhere, with the code the question showed.
  auto now = a.apps->Get(r.id);
  if (!now || now->owner != "elsewhere") return false;
  if (ClaimCode(now->document_path, nullptr) != code) return false;
  base::Status claimed = a.document_asks ? a.document_asks->ClaimDocument(now->document_path)
                                         : base::Fail("installed: documents cannot be claimed in this core");
  if (!claimed) {
    a.Logf("Could not record {} as the person's own: {}", now->document_path, claimed.error().message());
    return false;
  }
  ClaimInstalledApps(a, now->document_path);
  return true;
}

void ClaimInstalledApps(App& a, const std::string& path) {
  pageapps::Store* store = a.apps ? a.apps->stores().apps.get() : nullptr;
  if (!store) return;
  for (const Record& r : RecordsOfDocument(*store, CanonicalPath(path))) {
    if (auto st = store->Claim(r.id); !st) {
      a.Logf("HTML file apps: could not record that {} is yours: {}", r.name, st.error().message());
      continue;
    }
    // Its open window comes back with what the person's own apps may do.
    if (std::optional<Record> now = store->Get(r.id); now && !now->windowless)
      ReopenAppWindow(a, "it became yours", *now);
  }
}

}  // namespace fernwick::installed
