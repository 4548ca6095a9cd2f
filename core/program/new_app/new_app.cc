#include "core/program/new_app/new_app.h"
#include "core/program/sync/notices.h"

#include <cstdlib>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "core/agents/ai_edit/ask.h"
#include "core/shell/planner/refusals.h"
#include "core/apps/host/host.h"
#include "core/system/config/config.h"
#include "core/shell/state/core_state.h"
#include "core/program/sites/ai_edit.h"
#include "core/program/sites/new_document.h"
#include "core/program/trusted/open.h"
#include "core/program/sites/tiers.h"
#include "core/program/new_app/page.h"
#include "core/program/script_fixes/apply.h"
#include "core/trust/code_identity/codeset.h"
#include "lib/http/url.h"
#include "core/system/paths/path_rules.h"
#include "core/system/platform/app_data_dir.h"
#include "core/pages/site/answers.h"
#include "lib/base/encoding.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::newapp {

using hoststate::App;
namespace fp = base::filepath;

namespace {

shellapi::Refusal Refuse(App& a, std::string_view code, std::string field = "") {
  shellapi::Refusal r = appcore::Refuse(code, a.rt->core ? a.rt->core->OS() : "linux");
  r.field = std::move(field);
  return r;
}

void Changed(App& a) {
  if (a.rt->core) a.rt->core->Changed();
}

bool TestMode() {
  const char* m = std::getenv("MOCK_MODEL");
  return m != nullptr && std::string_view(m) == "1";
}

aiedit::AskOptions AskOptionsOf(App& a) {
  auto [def, engines] = flows::AIEditEngines(a);
  return aiedit::AskOptions{.default_engine = def,
                            .engines = std::move(engines),
                            .models = a.rt->cfg->AIEditModels(),
                            .efforts = a.rt->cfg->AIEditEfforts(),
                            .mock = TestMode()};
}

// The folder a new app goes into: the effect's, else "workspace" in the data
// folder; links resolved, inside the home folder.
base::Result<std::string> FolderOf(App& a, const std::string& asked, std::optional<shellapi::Refusal>* refusal) {
  std::string dir = asked;
  if (dir.empty()) {
    auto data = platform::AppDataDir();
    if (!data) {
      *refusal = Refuse(a, "bad-arguments", "folder");
      return base::Fail(data.error());
    }
    dir = fp::Join(*data, "workspace");
  }
  auto real = fp::EvalSymlinks(dir);
  if (!real || !base::IsDir(*real)) {
    *refusal = Refuse(a, "bad-arguments", "folder");
    return base::Fail("newapp: no such folder");
  }
  auto [within, inside] = pathrel::ContainWithinHome(a.rt->home, fp::Clean(*real));
  if (!inside) {
    *refusal = Refuse(a, "file-outside-home");
    return base::Fail("newapp: outside the home folder");
  }
  return within;
}

}  // namespace

std::string PinNewAppScripts(const base::Context& ctx, std::string file, const scriptfix::Fetcher& fetch) {
  auto set = codeset::Of(file);
  if (!set) return file;
  std::vector<std::string> outside;
  for (const std::string& src : set->Unpinned) {
    auto u = http::Parse(base::TrimSpace(src));
    if (u && u->scheme == "https") outside.push_back(src);
  }
  if (outside.empty()) return file;
  const scriptfix::Plan plan = scriptfix::PlanScriptFixes(ctx, file, outside, "", "null", fetch);
  auto fixed = scriptfix::ApplyScriptFixes(file, plan);
  if (!fixed) return file;
  return std::move(*fixed);
}

namespace {

// Saves the file in the folder under a name made from its title and records
// it as made by the person.
base::Result<std::string> Save(App& a, const std::string& file, const std::string& dir) {
  const std::string stem = SlugOf(TitleOf(file));
  const std::string path = TRY(flows::CreateFreeDocument(dir, flows::NumberedNames(stem, ".fernwick"), file));
  base::Status recorded = a.tiers ? a.tiers->RecordMadeDocument(path, "created")
                                  : base::Status(base::Fail(std::string(flows::kNoTierStore)));
  if (!recorded) a.Logf("Could not record {} as yours: {}", path, recorded.error().message());
  return path;
}

base::Result<std::string> Make(App& a, const appshost::NewAppRun& run) {
  const std::string os = a.rt->core ? a.rt->core->OS() : "linux";
  aiedit::AskAnswer asked = TRY(aiedit::Ask(run.ctx, SystemFor(os), run.sentence, nullptr, AskOptionsOf(a)));
  std::string file = PinNewAppScripts(run.ctx, TRY(HTMLOf(asked.answer)));
  TRY(run.ctx.Err());
  return Save(a, file, run.dir);
}

void Notify(App& a, const std::string& sentence) {
  const std::string id = base::RandomHex(16);
  shellapi::Notice n{.type = "notice",
                     .id = "new-app-failed-" + id.substr(0, 8),
                     .kind = "newAppFailed",
                     .name = NoticeName(sentence)};
  hostsync::Notice(a, std::move(n));
}

// Ends the run; closing says the core is shutting down (nobody is told).
void Finish(App& a, const std::shared_ptr<appshost::NewAppRun>& run, const base::Result<std::string>& made,
            bool closing) {
  const bool stopped = a.apps->FinishNewApp(run);
  run->ctx.Cancel();
  Changed(a);
  if (!made) {
    if (stopped) return;
    a.Logf("New App did not make a file: {}", made.error().message());
    if (!closing) Notify(a, run->sentence);
    return;
  }
  if (a.rt->core) a.rt->core->NoteOpen(*made, "file", true);
  // The one install of the core: its question is asked like any other
  // page's, and a declined or failed install opens the file instead.
  if (auto installed = a.apps->InstallPageApp(*made); !installed) {
    if (!installed.error().Find(server::kActionRefusal)) {
      a.Logf("Could not install the new app {}: {}", *made, installed.error().message());
    }
    if (auto refused = flows::OpenPath(a, *made)) a.Logf("Could not open the new app's file {}: {}", *made, *refused);
  }
}

}  // namespace

size_t Characters(std::string_view text) {
  size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

std::string NoticeName(std::string_view sentence) {
  if (Characters(sentence) <= kNoticeName) return std::string(sentence);
  size_t kept = 0, at = 0;
  for (; at < sentence.size(); ++at) {
    if ((static_cast<unsigned char>(sentence[at]) & 0xC0) == 0x80) continue;
    if (kept == kNoticeName - 1) break;
    ++kept;
  }
  return std::string(sentence.substr(0, at)) + "…";
}

std::optional<shellapi::Refusal> StartNewApp(App& a, const base::Context&, const appcore::Effect& e) {
  if (!a.apps) return Refuse(a, "app-failed");
  if (!a.rt->cfg->PageAppsEnabled()) return Refuse(a, "apps-off");
  std::string sentence = base::TrimSpace(e.prompt);
  if (sentence.empty() || Characters(sentence) > kMaxSentence) return Refuse(a, "bad-arguments", "prompt");
  std::optional<shellapi::Refusal> refusal;
  auto dir = FolderOf(a, e.path, &refusal);
  if (!dir) return refusal;
  if (!TestMode() && !aiedit::AskReady(AskOptionsOf(a)).ready) {
    a.apps->SetNotice(std::string(kNoEngine));
    Changed(a);
    return std::nullopt;
  }
  a.apps->ClearNotice(std::string(kNoEngine));
  auto run = std::make_shared<appshost::NewAppRun>();
  run->started = std::chrono::system_clock::now();
  run->sentence = std::move(sentence);
  run->dir = std::move(*dir);
  run->ctx = base::WithTimeout(base::Background(), kRunLimit);
  if (!a.apps->BeginNewApp(run)) {
    run->ctx.Cancel();
    return Refuse(a, "not-allowed-now");
  }
  Changed(a);
  const bool started = a.tasks.Go("new app", [&a, run](const base::Context& stop) {
    // The core's shutdown ends the run as a stop would.
    const uint64_t hook = stop.OnDone([ctx = run->ctx] { ctx.Cancel(); });
    base::Result<std::string> made = Make(a, *run);
    stop.RemoveOnDone(hook);
    Finish(a, run, made, stop.Done());
  });
  if (!started) {
    a.apps->FinishNewApp(run);
    run->ctx.Cancel();
    Changed(a);
    a.Log("Could not start New App: the core is stopping");
    return Refuse(a, "failed");
  }
  return std::nullopt;
}

std::optional<shellapi::Refusal> StopNewApp(App& a, const base::Context&, const appcore::Effect&) {
  if (!a.apps) return std::nullopt;
  if (auto ctx = a.apps->StopNewApp()) ctx->Cancel();
  return std::nullopt;
}

std::optional<appcore::NewAppRun> NewAppFacts(App& a) {
  if (!a.apps) return std::nullopt;
  auto run = a.apps->NewApp();
  if (!run) return std::nullopt;
  return appcore::NewAppRun{
      .sentence = run->sentence,
      .started = fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", std::chrono::time_point_cast<std::chrono::seconds>(run->started))};
}

}  // namespace fernwick::newapp
