#include "core/apps/app_files/run_exec.h"

#include "lib/base/encoding.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::appfiles {

namespace {

constexpr size_t kLoggedArgvBytes = 2048;

// The bytes of a base64 text member of the run's value ("" when none).
std::string Output(const json::Value& value, std::string_view key) {
  const json::Value* v = value.Find(key);
  if (!v || !v->IsString()) return "";
  auto bytes = base::Base64Decode(v->string());
  return bytes ? *bytes : "";
}

}  // namespace

Executed Execute(WorkerRelay& relay, const base::Context& ctx, const appworker::ExecOp& exec, const RunEvents& ev,
                 std::chrono::milliseconds kill_wait) {
  Executed out;
  const std::string id = base::RandomHandle();
  std::shared_ptr<Waiter> w = relay.Open(id, kRunQueue);
  if (!w) return out;
  relay.MarkRanCommands();
  appworker::Op op;
  op.id = id;
  op.op = "exec";
  op.exec = exec;
  if (!relay.Send(op)) {
    relay.Remove(id, w);
    return out;
  }
  out.kind = Executed::kNotFinished;
  bool started = false;
  auto start = [&](int64_t pid) {
    if (started) return;
    started = true;
    if (ev.started) ev.started(pid);
  };
  base::Context watch = ctx;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  bool killed = false;
  for (;;) {
    appworker::Result r;
    const Waiter::Got got = w->Next(watch, deadline, &r);
    if (got == Waiter::Got::kEnded && !killed) {
      appworker::Op kill;
      kill.id = base::RandomHandle();
      kill.op = "kill";
      kill.kill = appworker::KillOp{.run = id, .end = ev.revoked && ev.revoked() ? "revoked" : "stopped"};
      killed = true;
      if (!relay.Send(kill)) break;
      deadline = std::chrono::steady_clock::now() + kill_wait;
      watch = base::Background();
      continue;
    }
    if (got != Waiter::Got::kResult) break;
    if (r.pid > 0) start(r.pid);
    if (!r.stream.empty() && exec.stream && ev.output) ev.output(r.stream, r.chunk);
    if (!r.done) continue;
    if (!r.code.empty() && started) {
      r.code.clear();
      r.end = "stopped";
    }
    if (!r.end.empty()) start(0);
    out.kind = Executed::kFinished;
    out.result = std::move(r);
    break;
  }
  relay.Remove(id, w);
  return out;
}

std::string ReplyEnd(const std::string& end) {
  if (end.empty() || end == "code-change" || end == "reload" || end == "quit") return "stopped";
  return end;
}

std::string RunReply(const appworker::Result& result, const std::string& end) {
  json::Value value;
  if (!result.value.empty()) value = json::Read(result.value).value_or(json::Value());
  json::Object o;
  o.Set("exitCode", result.exit ? json::Value(*result.exit) : json::Value());
  o.Set("stdout", json::Value(Output(value, "stdout")));
  o.Set("stderr", json::Value(Output(value, "stderr")));
  o.Set("end", json::Value(end));
  return json::Write(json::Value(std::move(o)), json::GoNoHtmlOptions()).value_or("{}");
}

std::vector<std::string> LoggedArgv(const std::vector<std::string>& argv) {
  std::vector<std::string> out;
  size_t sum = 0;
  for (const std::string& w : argv) {
    sum += w.size();
    if (sum > kLoggedArgvBytes) {
      out.push_back("…");
      break;
    }
    out.push_back(w);
  }
  return out;
}

}  // namespace fernwick::appfiles
