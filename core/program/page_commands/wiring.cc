#include "core/program/page_commands/wiring.h"

#include "core/agents/clean_env/login_path.h"
#include "core/shell/state/core_state.h"
#include "core/trust/questions/registry.h"

namespace fernwick::pagecmd {

namespace {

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

}  // namespace fernwick::pagecmd
