#include "core/program/sites/ai_edit.h"

#include <cstdlib>

#include <fmt/format.h>

#include "core/agents/ai_tools/scratch.h"
#include "core/agents/ai_tools/service.h"
#include "core/agents/ai_tools/store.h"
#include "core/agents/clean_env/login_path.h"
#include "core/program/app_state/app.h"
#include "core/program/sites/ai_edit_access.h"
#include "core/program/sites/document_asks.h"
#include "core/program/sites/kept_code.h"
#include "core/program/sites/tiers.h"
#include "core/shell/state/core_state.h"
#include "core/system/config/config.h"
#include "core/system/platform/dialogs.h"
#include "core/system/platform/folder_identity.h"
#include "core/trust/questions/registry.h"
#include "core/trust/tiers/store.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::flows {

using hoststate::App;

namespace {

config::Scope ScopeOf(App& a, const std::string& path) {
  return a.rt->cfg->ScopeOf(path, [](const std::string& x) { return platform::DirIdentity(x); });
}

tier::Verdict VerdictOf(App& a, const std::string& path) {
  if (!a.tiers) return tier::Verdict{};
  return a.tiers->Read(path).verdict;
}

// A confirmer that is not owned (the registry lives in the App).
std::shared_ptr<confirm::Confirmer> Borrowed(confirm::Confirmer* c) {
  return std::shared_ptr<confirm::Confirmer>(c, [](confirm::Confirmer*) {});
}

}  // namespace

void StartAIEdit(App& a) {
  std::shared_ptr<confirm::Confirmer> asker;
  if (a.shell && a.questions) {
    asker = Borrowed(a.questions.get());
  } else {
    asker = std::make_shared<AIEditDialog>(
        [](const base::Context& ctx, const std::string& title, const std::string& message) {
          return platform::ConfirmWithButtons(title, message, "Allow", ctx);
        });
  }
  a.ai_edit = std::make_shared<AIEditAccess>(AIEditAccess::Env{
      .enabled = [&a] { return a.rt->cfg->AIEditEnabled(); },
      .verdict = [&a](const std::string& p) { return VerdictOf(a, p); },
      .scope = [&a](const std::string& p) { return ScopeOf(a, p); },
      .allowed = [&a](const std::string& p, const config::Scope& s) { return a.rt->cfg->AIEditDocumentAllowed(p, s); },
      .allow =
          [&a](const std::string& p, const config::Scope& s) -> base::Status {
            config::Config& cfg = *a.rt->cfg;
            auto replaced = TRY(cfg.AllowAIEditDocument(p, s));
            if (auto st = cfg.Save(); !st) {
              cfg.ForgetAIEditDocument(p);
              if (replaced) cfg.RestoreAIEditDocument(*replaced);
              return base::FailWrap("could not save the AI editing decision", st.error());
            }
            return base::Ok();
          },
      .ask_document =
          [&a](const std::string& p) {
            if (a.document_asks) a.document_asks->Ask(p, "ai-edit");
          },
      .team_code_changed =
          [&a](const std::string& p, const tier::Verdict& v) { return a.tiers && a.tiers->TeamCodeChanged(p, v); },
      .allow_team_code =
          [&a](const std::string& p, const tier::Verdict& v) {
            if (a.tiers) a.tiers->AllowTeamCode(p, v);
          },
      .identity = [](const std::string& p) { return platform::DirIdentity(p); },
      .asker = std::move(asker),
      .go = [&a](std::string name, std::function<void(const base::Context&)> fn) {
        return a.tasks.Go(std::move(name), std::move(fn));
      },
      .changed =
          [&a] {
            if (a.rt->core) a.rt->core->Changed();
          },
      .log = [&a](std::string_view line) { a.Log(line); },
  });
  a.kept_code = std::make_shared<KeptCode>(KeptCode::Env{
      .verdict = [&a](const std::string& p) { return VerdictOf(a, p); },
      .path_trusted =
          [&a](const std::string& p) {
            const tier::Store* store = a.tiers ? a.tiers->Store() : nullptr;
            return store && store->PathTrust(p).second;
          },
      .code_of = [&a](const std::string& p, std::string_view bytes) -> std::optional<std::string> {
        if (!a.tiers) return std::nullopt;
        auto set = a.tiers->CodeSetOfData(p, bytes);
        if (!set || (set->Parts == 0 && set->PartsV2 == 0)) return std::nullopt;
        return tier::BoundCode(*set);
      },
      .read = [](const std::string& p) { return base::ReadFileLimited(p, tier::kMaxCodeBytes); },
      .trust_code = [&a](const std::string& code, const std::string& p) -> base::Status {
        const tier::Store* store = a.tiers ? a.tiers->Store() : nullptr;
        if (!store) return base::Fail(std::string(kNoTierStore));
        return store->TrustCodeViaPath(code, p, "ai-edit");
      },
      .log = [&a](std::string_view line) { a.Log(line); },
  });
}

std::pair<bool, bool> AIEditFor(App& a, const std::string& path) {
  if (!a.ai_edit) return {false, false};
  return a.ai_edit->For(path);
}

void AskAIEdit(App& a, const std::string& path) {
  if (a.ai_edit) a.ai_edit->Ask(path);
}

void NoteAIEditResult(App& a, const std::string& path, const std::string& element_html, const std::string& tag,
                      const std::string& new_html) {
  if (a.kept_code) a.kept_code->NoteResult(path, element_html, tag, new_html);
}

void DocumentSaved(App& a, const std::string& path, std::string_view bytes) {
  if (a.kept_code) a.kept_code->NoteSaved(path, bytes);
}

bool AIEditFiles(App& a, const std::string& path) {
  return a.rt->cfg->AIEditEnabled() && a.tiers && a.tiers->AIEditFiles(path);
}

std::pair<std::string, std::map<std::string, std::vector<std::string>>> AIEditEngines(App& a) {
  auto [def, engines] = a.rt->cfg->AIEditEngines();
  std::map<std::string, std::vector<std::string>> out;
  if (engines) {
    for (auto& [name, words] : *engines) out[name] = words.value_or(std::vector<std::string>{});
  }
  return {def, out};
}

std::shared_ptr<aitools::Service> AIToolsService(App& a) {
  std::call_once(a.ai_tools_once, [&a] {
    if (a.rt->config_dir.empty()) return;
    const std::string dir = base::filepath::Join(a.rt->config_dir, "aitools");
    auto store = aitools::Store::Open(dir);
    if (!store) {
      a.Logf("AI with tools is off: {}", store.error().message());
      return;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    auto service = aitools::NewService(std::move(*store), aitools::ScratchRoot(runtime ? runtime : "", dir),
                                       a.rt->home, [] { return runner::LoginEnv(); });
    if (!service) {
      a.Logf("AI with tools is off: {}", service.error().message());
      return;
    }
    a.ai_tools = std::move(*service);
  });
  return a.ai_tools;
}

void ForgetAIToolsFolder(App& a, const std::string& path) {
  // The records outlive a run, so the store is asked whether or not the
  // service was made this run.
  if (a.rt->config_dir.empty()) return;
  auto store = aitools::Store::Open(base::filepath::Join(a.rt->config_dir, "aitools"));
  if (!store) return;
  if (auto st = store->ForgetFolder(tier::ClosedPath(path)); !st) {
    a.Logf("Could not forget the AI tools folder of {}: {}", path, st.error().message());
  }
}

}  // namespace fernwick::flows
