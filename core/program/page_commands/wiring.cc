#include "core/program/page_commands/wiring.h"

#include "core/agents/clean_env/login_path.h"
#include "core/history/versions/keys.h"
#include "core/program/sites/anchors.h"
#include "core/program/sites/sites.h"
#include "core/program/sites/tiers.h"
#include "core/program/sync/notices.h"
#include "core/trust/code_identity/codeset.h"
#include "lib/base/file_util.h"
#include "core/shell/state/core_state.h"
#include "core/trust/questions/registry.h"

namespace fernwick::pagecmd {

namespace {

// Whether bytes are what a single-file site of the core last wrote to path,
// with no outside change seen since.
bool SiteOwnWrite(hoststate::App& a, const std::string& path, std::string_view bytes) {
  std::shared_ptr<server::session::File> file;
  {
    std::lock_guard lk(a.mu);
    std::shared_ptr<flows::Site> site = flows::LookupLocked(a, path, nullptr);
    if (site) file = site->sessions->LookupByPath(path);
  }
  if (!file) return false;
  const std::string hash = versions::Hash(bytes);
  std::lock_guard lk(*file);
  return file->WrittenByThisHost() && !file->ExternalWriteSinceOwnWrite() && file->LastServerWrite() == hash;
}

RunNoteInputs NoteInputs(hoststate::App& a, const std::string& page) {
  RunNoteInputs in;
  auto bytes = base::ReadFileLimited(page, kMaxPageBytes);
  if (!bytes) return in;
  auto set = a.tiers ? a.tiers->CodeSetOfData(page, *bytes) : codeset::Of(*bytes);
  if (set) in.code = set->HashV2;
  in.own_save = SiteOwnWrite(a, page, *bytes);
  return in;
}

Deps DepsOf(hoststate::App& a, GateHost& host, pagegate::Gate& gate) {
  Deps d;
  d.config_dir = a.rt->config_dir;
  d.host = &host;
  d.gate = &gate;
  d.ask = [&a](const base::Context& ctx, const confirm::Ask& ask) -> base::Result<confirm::Reply> {
    if (!a.questions) return confirm::Reply{"deny"};
    return a.questions->Ask(ctx, ask);
  };
  d.close_question = [&a](const std::string& id) {
    if (a.questions) a.questions->Close(id);
  };
  d.changed = [&a] {
    if (a.rt->core) a.rt->core->Changed();
  };
  d.log = [&a](const std::string& line) { a.Log(line); };
  d.shared_anchor = [&a](const std::string& page) { return flows::SharedTrustedAddress(a, page); };
  d.note_inputs = [&a](const std::string& page) { return NoteInputs(a, page); };
  d.notice = [&a](const std::string& id, const std::string& name, const std::string& command) {
    FirstCommandNotice(a, id, name, command);
  };
  d.login_env = [] { return runner::LoginEnv(); };
  d.fresh_login_env = [] { return runner::RefreshLoginEnv(); };
  return d;
}

}  // namespace

Commands::Commands(hoststate::App& a) : host(a), gate(host), scripts(DepsOf(a, host, gate)) {}

Scripts* PageCommands(hoststate::App& a) {
  std::call_once(a.page_commands_once, [&a] { a.page_commands = std::make_shared<Commands>(a); });
  return &a.page_commands->scripts;
}

void InstallPageCalls(hoststate::App& a) {
  a.page_call = [&a](const base::Context& ctx, const pagecall::Ref& ref, std::string_view body) {
    return PageCommands(a)->Call(ctx, ref, body);
  };
  a.page_events = [&a](const base::Context& ctx, const pagecall::Ref& ref,
                       const std::function<bool(std::string_view)>& send) {
    PageCommands(a)->Events(ctx, ref, send);
  };
}

void ClosePageCommands(hoststate::App& a) {
  PageCommands(a)->Close();
}

void FirstCommandNotice(hoststate::App& a, const std::string& id, const std::string& name,
                        const std::string& command) {
  shellapi::Notice n;
  n.type = "notice";
  n.id = id;
  n.kind = "appFirstCommandAfterEdit";
  n.name = name;
  n.detail = command;
  hostsync::Notice(a, std::move(n));
}

}  // namespace fernwick::pagecmd
