#include "core/program/sites/tier_hooks.h"

#include "core/shell/state/core_state.h"
#include "core/system/config/config.h"
#include "core/trust/questions/registry.h"
#include "core/program/app_state/app.h"
#include "core/program/sites/ai_edit.h"
#include "core/program/sites/ai_edit_runs.h"
#include "core/program/sites/document_asks.h"
#include "core/program/sites/sites.h"
#include "core/program/sites/tiers.h"
#include "core/system/platform/folder_identity.h"
#include "core/pages/server/server.h"
#include "core/trust/tiers/store.h"
#include "core/agents/bus/core.h"
#include "lib/base/filepath.h"

namespace fernwick::flows {

using hoststate::App;
using hoststate::Runtime;

namespace fp = base::filepath;

std::string ShownFolder(App& a, const std::string& path) {
  if (auto anchor = TrustedAnchor(a, path)) return *anchor;
  return fp::Dir(path);
}

void SettleRefusedDocument(App& a, const std::string& path) {
  a.questions->CloseDocument(path);
  CancelAIEditFor(a, path);
  ForgetAIToolsFolder(a, path);
}

// The documents allowed before the tier store existed, in the order their
// allows are carried over: AI edit, the built-in programs that are on, the
// helper programs' allowed decisions.
std::vector<std::string> EarlierAllows(config::Config& cfg) {
  std::vector<std::string> out;
  for (const auto& d : cfg.AIEditDocumentList()) out.push_back(d.Document);
  for (const char* name : {"file-search", "file-convert", "folder-watch"}) {
    if (!cfg.BuiltinOn(name)) continue;
    for (auto& d : cfg.BuiltinDocuments(name)) out.push_back(std::move(d));
  }
  for (const auto& d : cfg.HelperDecisionList()) {
    if (d.Allowed && !d.Revoked) out.push_back(d.Document);
  }
  return out;
}

void StartTiers(App& a) {
  Runtime& rt = *a.rt;
  auto scope = [&a](const std::string& p) {
    return a.rt->cfg->ScopeOf(p, [](const std::string& x) { return platform::DirIdentity(x); }).Kind;
  };
  a.tiers = std::make_unique<Tiers>(Tiers::Env{
      .config_dir = rt.config_dir,
      .scope = scope,
      .trusted_folders =
          [&a] {
            std::vector<std::string> out;
            for (const auto& tf : a.rt->cfg->TrustedFolderList()) out.push_back(tf.Path);
            return out;
          },
      .earlier_allows = [&a] { return EarlierAllows(*a.rt->cfg); },
      .recent_documents =
          [&a] {
            return a.rt->core ? a.rt->core->RecentPaths() : std::vector<std::string>{};
          },
      .log = [&a](std::string_view line) { a.Log(line); },
      .scope_file = rt.cfg->TeamFoldersPath(),
  });
  a.questions = std::make_unique<confirm::Registry>([&a] {
    if (auto told = a.questions_changed.load()) (*told)();
    if (a.rt->core) a.rt->core->Changed();
  });
  a.document_asks = std::make_unique<DocumentAsks>(DocumentAsks::Env{
      .tiers = a.tiers.get(),
      .home = rt.home,
      .shell = a.shell,
      .native_grants = a.native_grants,
      .registry = a.questions.get(),
      .go = [&a](std::string name, std::function<void(const base::Context&)> fn) {
        return a.tasks.Go(std::move(name), std::move(fn));
      },
      .shown_folder = [&a](const std::string& p) { return ShownFolder(a, p); },
      .scope = scope,
      .settle_refused = [&a](const std::string& p) { SettleRefusedDocument(a, p); },
      .changed =
          [&a] {
            if (a.rt->core) a.rt->core->Changed();
          },
      .log = [&a](std::string_view line) { a.Log(line); },
  });
  StartAIEdit(a);
}

}  // namespace fernwick::flows
