// The "run" of full access: a tracked run the shells list, carried out by
// the window's worker in the login environment without the core's own
// variables, with its start and end in the app's activity log.
#include <chrono>

#include "core/agents/clean_env/login_path.h"
#include "core/apps/app_files/command_line.h"
#include "core/apps/app_files/full_access.h"
#include "core/apps/app_files/run_exec.h"
#include "core/apps/app_files/texts.h"
#include "core/apps/app_files/window_files.h"
#include "core/apps/bridge/errors.h"
#include "core/apps/host/host.h"
#include "core/apps/store/activity.h"
#include "core/apps/store/store.h"
#include "lib/json/writer.h"

namespace fernwick::appfiles {

using appbridge::AppCall;
using appbridge::AppSession;
using appbridge::CallContext;

namespace {

std::vector<std::string> LoginEnvOf(const Hooks& hooks, bool fresh) {
  if (fresh) return hooks.fresh_login_env ? hooks.fresh_login_env() : runner::RefreshLoginEnv();
  return hooks.login_env ? hooks.login_env() : runner::LoginEnv();
}

// The run's entries in the app's activity log.
class RunLog {
 public:
  RunLog(AppSession& s, std::string run, const appworker::ExecOp& exec)
      : s_(s), run_(std::move(run)), argv_(LoggedArgv(exec.argv)), dir_(exec.dir),
        code_(s.Loaded().Hash), begun_(std::chrono::steady_clock::now()) {}
  void Start(int64_t pid) {
    pageapps::Activity a = Entry("start");
    a.dir = dir_;
    a.pid = pid;
    a.code = code_;
    Write(std::move(a));
  }
  void End(const std::optional<int>& exit, const std::string& end) {
    pageapps::Activity a = Entry("end");
    if (exit) a.exit = *exit;
    a.end = end;
    a.ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun_).count();
    Write(std::move(a));
  }

 private:
  pageapps::Activity Entry(const char* phase) const {
    pageapps::Activity a;
    a.kind = "command";
    a.run = run_;
    a.phase = phase;
    a.argv = argv_;
    return a;
  }
  void Write(pageapps::Activity a) {
    if (s_.env().log_app) s_.env().log_app(s_.id(), std::move(a));
  }

  AppSession& s_;
  const std::string run_;
  const std::vector<std::string> argv_;
  const std::string dir_, code_;
  const std::chrono::steady_clock::time_point begun_;
};

// An output piece as the page gets it: a JSON text, bytes that are not
// UTF-8 as U+FFFD.
std::string OutputData(const std::string& bytes) { return json::Quoted(bytes); }

}  // namespace

void RunCommand(const Hooks& hooks, AppSession& s, const CallContext& cc, AppCall& call,
                const pageapps::Record& record, const RunCall& run) {
  const appbridge::Env& e = s.env();
  // 1. What the app ran, in its code state.
  bool stop_notice = false;
  if (e.host && e.host->stores().apps) {
    auto first = e.host->stores().apps->NoteRun(record.id, run.command);
    if (!first) {
      if (hooks.log)
        hooks.log(fmt::format("HTML file apps: could not note what {} ran: {}", record.name, first.error().message()));
    } else if (*first) {
      stop_notice = true;
      if (hooks.first_command_notice)
        hooks.first_command_notice("app-stop:" + record.id + ":" + run.command, record.name, run.command);
    }
  }
  // 2. The tracked run.
  appshost::Run tracked;
  tracked.app_id = record.id;
  tracked.app_name = record.name;
  tracked.kind = "command";
  tracked.label = CommandLine(run.Words());
  tracked.stop_notice = stop_notice;
  tracked.cancel_call = [ctx = call.ctx] {
    const bool live = !ctx.Done();
    ctx.Cancel();
    return live;
  };
  const std::string run_id = e.host ? e.host->runs().Add(std::move(tracked)) : "";
  {
    auto lock = s.Lock();
    call.run = run_id;
  }
  if (e.changed) e.changed();
  auto finish = [&] {
    if (e.host && !run_id.empty()) e.host->runs().End(run_id);
    if (e.changed) e.changed();
  };

  // 3. The exec in the login environment, sent to the window's worker.
  std::shared_ptr<WindowFiles> w = FilesOf(s);
  appworker::ExecOp exec = ExecOf(run, LoginEnvOf(hooks, false));
  if (!FitsWorkerLine(exec)) {
    finish();
    return s.Fail(call.id, appbridge::kInvalid);
  }
  RunLog log(s, run_id, exec);
  RunEvents events;
  events.started = [&](int64_t pid) { log.Start(pid); };
  events.output = [&](const std::string& stream, const std::string& bytes) {
    s.Event(call.id, stream, OutputData(bytes));
  };
  events.revoked = [&] {
    auto lock = s.Lock();
    return call.revoked;
  };
  Executed done = Execute(w->relay, cc.ctx, exec, events);
  // 4. A command not on the login PATH: the PATH learnt again, and one more
  // try when it changed.
  if (done.kind == Executed::kFinished && done.result.code == appworker::kNotFound) {
    appworker::ExecOp again = ExecOf(run, LoginEnvOf(hooks, true));
    if (again.env != exec.env && FitsWorkerLine(again)) done = Execute(w->relay, cc.ctx, again, events);
  }
  // 5. Cut off: the window went, or its worker never ended the run.
  if (done.kind != Executed::kFinished) {
    log.End(std::nullopt, hooks.closing && hooks.closing() ? "host-gone" : "quit");
    finish();
    return s.Fail(call.id, appbridge::kHostGone);
  }
  const appworker::Result& r = done.result;
  if (r.code == appworker::kNotFound) {
    finish();
    return s.FailWith(call.id, appbridge::kInvalid, NotOnLoginPath(hooks.os));
  }
  if (r.code.empty() || !r.end.empty()) {
    const std::string end = r.end.empty() ? "stopped" : r.end;
    log.End(r.exit, end);
    finish();
    return s.OkJSON(call.id, RunReply(r, ReplyEnd(end)));
  }
  finish();
  s.Fail(call.id, r.code);
}

}  // namespace fernwick::appfiles
