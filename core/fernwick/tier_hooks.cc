#include "core/fernwick/tier_hooks.h"

#include "core/appcore/state.h"
#include "core/config/config.h"
#include "core/confirm/registry.h"
#include "core/fernwick/app.h"
#include "core/fernwick/document_asks.h"
#include "core/fernwick/sites.h"
#include "core/fernwick/tiers.h"
#include "core/platform/folder_identity.h"
#include "lib/base/filepath.h"

namespace fernwick::fernwick {
namespace fp = base::filepath;

std::string ShownFolder(App& a, const std::string& path) {
  if (auto anchor = TrustedAnchor(a, path)) return *anchor;
  return fp::Dir(path);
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
      .log = [&a](std::string_view line) { a.Log(line); },
  });
  a.questions = std::make_unique<confirm::Registry>(nullptr);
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
      .settle_refused = [&a](const std::string& p) { a.questions->CloseDocument(p); },
      .changed =
          [&a] {
            if (a.rt->core) a.rt->core->Changed();
          },
      .log = [&a](std::string_view line) { a.Log(line); },
  });
}

}  // namespace fernwick::fernwick
