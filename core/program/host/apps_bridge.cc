#include "core/program/host/apps_bridge.h"

#include "core/apps/bridge/bridge.h"
#include "core/apps/bridge/session.h"
#include "core/apps/host/host.h"
#include "core/apps/window_powers/handlers.h"
#include "core/apps/window_upload/route.h"
#include "core/program/host/app_ai_power.h"
#include "core/program/host/file_powers.h"
#include "core/program/installed/window_questions.h"
#include "core/program/installed/addresses.h"
#include "core/program/installed/app_activity.h"
#include "core/program/installed/app_scripts.h"
#include "core/program/services/lifecycle.h"
#include "core/program/services/window_calls.h"
#include "core/apps/store/store.h"
#include "lib/base/file_util.h"
#include "core/shell/state/core_state.h"
#include "core/system/config/config.h"
#include "core/system/platform/folder_identity.h"
#include "core/trust/questions/registry.h"

namespace fernwick::host {

void StartAppBridge(hoststate::App& a) {
  appbridge::Env env;
  env.config_dir = a.rt->config_dir;
  env.host = a.apps.get();
  env.questions = a.questions.get();
  env.apps_on = [&a] { return a.rt->cfg->PageAppsEnabled(); };
  env.danger_on = [&a] { return a.rt->cfg->DangerAppsOn(); };
  env.shared_on = [&a](const std::string& canonical) {
    return a.rt->cfg->SharedOn(canonical, [](const std::string& p) { return platform::DirIdentity(p); });
  };
  env.canonical = [](const std::string& path) { return installed::CanonicalPath(path); };
  env.log_app = [&a](const std::string& id, pageapps::Activity entry) { installed::LogApp(a, id, std::move(entry)); };
  env.save_snapshot = [&a](const std::string& id, const pageapps::Snapshot& snap) {
    installed::SaveAppSnapshot(a, id, snap);
  };
  env.changed = [&a] {
    if (a.rt->core) a.rt->core->Changed();
  };
  env.flush_counts = [&a](const std::string& id) { installed::FlushFileCounts(a, id); };
  env.reconcile_service = [&a](const pageapps::Record& r) {
    if (!r.windowless) return;
    if (auto bytes = base::ReadFileLimited(r.document_path, pageapps::kMaxDocumentBytes))
      svchost::ReconcileHeadlessService(a, r.document_path, *bytes, r);
  };
  a.bridge = std::make_shared<appbridge::Bridge>(std::move(env));
  // Each power's handlers, one registration each.
  windowpowers::Register(*a.bridge);
  windowupload::Register(*a.bridge);
  RegisterFilePowers(a, *a.bridge);
  RegisterAIPower(a, *a.bridge);
  svchost::RegisterServiceCalls(a, *a.bridge, [&a](const pageapps::Record& r, const pageapps::Loaded& load) {
    (void)a.tasks.Go("script fix offer " + r.name, [&a, r, load](const base::Context& ctx) {
      if (!installed::OfferScriptFix(a, ctx, r, load.Hash, load.Unpinned)) return;
      // The window runs the fixed file from its next load on.
      if (auto session = a.bridge ? a.bridge->SessionOf(r.id) : nullptr) session->PushReload();
    });
  });
  installed::RegisterWindowQuestions(a, *a.bridge);
  a.apps->SetBridge([bridge = a.bridge](int64_t pid, pageapps::SendFn send, const pageapps::Record& r) {
    return bridge->OpenAppSession(pid, std::move(send), r);
  });
}

}  // namespace fernwick::host
