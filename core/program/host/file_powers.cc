#include "core/program/host/file_powers.h"

#include "core/agents/clean_env/login_path.h"
#include "core/apps/app_files/powers.h"
#include "core/program/installed/app_writes.h"
#include "core/program/sync/notices.h"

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
    shellapi::Notice n;
    n.type = "notice";
    n.id = id;
    n.kind = "appFirstCommandAfterEdit";
    n.name = name;
    n.detail = command;
    hostsync::Notice(a, std::move(n));
  };
  h.closing = [&a] {
    std::lock_guard lock(a.mu);
    return a.stopping;
  };
  h.login_env = [] { return runner::LoginEnv(); };
  h.fresh_login_env = [] { return runner::RefreshLoginEnv(); };
  appfiles::Register(bridge, std::move(h));
}

}  // namespace fernwick::host
