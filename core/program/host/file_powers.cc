#include "core/program/host/file_powers.h"

#include "core/agents/clean_env/login_path.h"
#include "core/apps/app_files/powers.h"
#include "core/apps/bridge/bridge.h"
#include "core/apps/bridge/session.h"
#include "core/program/installed/app_scripts.h"
#include "core/program/installed/app_writes.h"
#include "core/program/page_commands/wiring.h"

namespace fernwick::host {

void RegisterFilePowers(hoststate::App& a, appbridge::Bridge& bridge) {
  appfiles::Hooks h;
  h.os = "linux";
  h.log = [&a](const std::string& line) { a.Log(line); };
  h.note_before_write = [&a](const std::string& path, std::string_view bytes) {
    installed::NoteBeforeOwnWrite(a, path, bytes);
  };
  h.forget_failed_write = [&a](const std::string& path, std::string_view bytes) {
    installed::ForgetFailedOwnWrite(a, path, bytes);
  };
  h.note_app_write = [&a](const std::string& path, std::string_view bytes) { installed::NoteAppWrite(a, path, bytes); };
  h.first_command_notice = [&a](const std::string& id, const std::string& name, const std::string& command) {
    pagecmd::FirstCommandNotice(a, id, name, command);
  };
  h.closing = [&a] {
    std::lock_guard lock(a.mu);
    return a.stopping;
  };
  h.offer_script_fix = [&a](const pageapps::Record& r, const pageapps::Loaded& load) {
    (void)a.tasks.Go("script fix offer " + r.name, [&a, r, load](const base::Context& ctx) {
      if (!installed::OfferScriptFix(a, ctx, r, load.Hash, load.Unpinned)) return;
      // The window runs the fixed file from its next load on.
      if (auto session = a.bridge ? a.bridge->SessionOf(r.id) : nullptr) session->PushReload();
    });
  };
  h.login_env = [] { return runner::LoginEnv(); };
  h.fresh_login_env = [] { return runner::RefreshLoginEnv(); };
  appfiles::Register(bridge, std::move(h));
}

}  // namespace fernwick::host
