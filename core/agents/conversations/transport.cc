#include "core/agents/conversations/transport.h"

#include "core/agents/clean_env/login_path.h"
#include "core/agents/conversations/agy_source.h"
#include "core/agents/conversations/probes.h"
#include "lib/base/file_util.h"
#include "lib/base/strings.h"
#include "lib/json/value.h"
#include "lib/json/writer.h"

namespace fernwick::sessions {
namespace {

DeliveryError Refused(std::string_view code, std::string_view message) {
  return DeliveryError{std::string(code), std::string(message)};
}

// Every tool an agy run could reach, send_message aside.
constexpr std::string_view kAgyOtherTools[] = {
    "read_file(*)",         "command(*)",        "write_file(*)",       "edit_file(*)",
    "search_web(*)",        "read_url_content(*)", "open_browser_url(*)", "browser(*)",
    "execute_browser_javascript(*)", "call_mcp_tool(*)", "invoke_subagent(*)", "define_subagent(*)",
    "manage_subagents(*)",  "swarm(*)",          "schedule(*)",         "run_workflow(*)",
    "manage_task(*)"};

}  // namespace

std::string ClaudeRelayPrompt(const std::string& socket, const std::string& message) {
  return "Call the SendMessage tool exactly once with to=\"uds:" + socket +
         "\" and message set to the text between the markers, copied verbatim. Do nothing else.\n<<<\n" + message +
         "\n>>>";
}

std::string AgyRelayPrompt(const std::string& id, const std::string& message) {
  return "Call the send_message tool exactly once with Recipient=\"" + id +
         "\" and Message set to the text between the markers, copied verbatim. Do nothing else.\n<<<\n" + message +
         "\n>>>";
}

std::string AgyRelaySettings() {
  json::Value deny = json::Value::MakeArray();
  for (std::string_view t : kAgyOtherTools) deny.Append(json::Value(t));
  json::Value v = json::Value::MakeObject();
  v.Set("allowNonWorkspaceAccess", false);
  v.Set("permissions", json::Value::MakeObject()
                           .Set("allow", json::Value::MakeArray().Append("send_message(*)"))
                           .Set("deny", std::move(deny)));
  v.Set("trustedWorkspaces", json::Value::MakeArray());
  auto text = json::Write(v, json::GoNoHtmlOptions());
  return text ? *text : std::string();
}

std::chrono::steady_clock::time_point CLITransport::Now() const {
  return (clock != nullptr ? *clock : base::SystemClock()).Monotonic();
}

std::optional<CLITransport::Resolved> CLITransport::ResolveCommand(const std::string& name) const {
  std::vector<std::string> env = ScrubEnv(base_env ? *base_env : runner::LoginEnv(), home);
  std::string path = LookupInEnv(name, env);
  if (path.empty() && !base_env) {
    env = ScrubEnv(runner::RefreshLoginEnv(), home);
    path = LookupInEnv(name, env);
  }
  if (path.empty()) return std::nullopt;
  return Resolved{std::move(path), std::move(env)};
}

CLITransport::Run CLITransport::RunProgram(const base::Context& ctx, const std::string& dir, std::string_view input,
                                           std::chrono::milliseconds limit, const std::string& program,
                                           std::vector<std::string> args) const {
  Run r;
  std::optional<Resolved> cmd = ResolveCommand(program);
  if (!cmd) {
    r.missing = true;
    return r;
  }
  base::ProcessOptions o;
  o.program = cmd->path;
  o.argv.push_back(program);
  for (std::string& a : args) o.argv.push_back(std::move(a));
  o.env_entries = std::move(cmd->env);
  o.dir = dir;
  o.in = base::Stdio::kPipe;
  o.capture_limit = 4 << 20;
  auto run = base::Run(o, input, limit, ctx);
  if (!run) {
    r.missing = run.error().Is(base::kNotExist) || run.error().Is(base::kPermission);
    return r;
  }
  r.ok = run->status.ok() && !run->timed_out && !run->canceled;
  r.out = std::move(run->out);
  return r;
}

bool CLITransport::TakeResume(const std::string& key) {
  std::lock_guard lk(mu_);
  auto now = Now();
  auto it = resumed_.find(key);
  if (it != resumed_.end() && now - it->second < resume_cooldown) return false;
  resumed_[key] = now;
  return true;
}

void CLITransport::ClearResume(const std::string& key) {
  std::lock_guard lk(mu_);
  resumed_.erase(key);
}

std::string CLITransport::ResumeDir(const std::string& cwd) const {
  if (!cwd.empty() && base::IsDir(cwd)) return cwd;
  if (!home.empty()) return home;
  return cwd;
}

Delivered CLITransport::Deliver(const base::Context& ctx, const Session& s, const std::string& message) {
  if (!work_dir.empty() && !base::MkdirAll(work_dir, 0700)) return std::unexpected(Refused(kNotLive, kNoWorkDirText));
  if (s.kind == kAgy) return DeliverAgy(ctx, s, message);
  if (s.kind == kClaude) return DeliverClaude(ctx, s, message);
  return std::unexpected(Refused(kNotLive, kNotLiveText));
}

Delivered CLITransport::DeliverClaude(const base::Context& ctx, const Session& s, const std::string& message) {
  if (!ValidUUID(s.id)) return std::unexpected(Refused(kNotLive, kNotLiveText));
  if (s.live && ValidSocketPath(s.socket)) {
    Run r = RunProgram(ctx, work_dir, ClaudeRelayPrompt(s.socket, message), relay_timeout, claude_bin,
                       {"-p", "--model", std::string(kClaudeRelayModel), "--dangerously-skip-permissions", "--tools",
                        "SendMessage", "--strict-mcp-config", "--no-session-persistence", "--output-format",
                        "stream-json", "--verbose"});
    if (r.missing) return std::unexpected(Refused(kEngineMissing, kEngineMissingText));
    if (r.ok && ClaudeSendSucceeded(r.out)) return Delivery{"message", "Claude Code", s.busy};
  }
  bool alive = s.live && (s.pid <= 0 || (check_pid ? check_pid(s.pid, 0) : PidMatches(s.pid, 0)));
  bool resume = s.resumable && !alive &&
                (!s.live || !ValidSocketPath(s.socket) || !ProbeSocket(ctx, s.socket, kProbeTimeout));
  if (!resume) return std::unexpected(s.live ? Refused(kRelayFailed, kRelayFailedText) : Refused(kNotLive, kNotLiveText));
  std::string key = "claude:" + s.id;
  if (!TakeResume(key)) return std::unexpected(Refused(kResumeCooldown, kResumeCooldownText));
  // The resumed conversation works on with the person's own permission
  // checks; only edits of files are let through without asking.
  Run r = RunProgram(ctx, ResumeDir(s.cwd), "", resume_timeout, claude_bin,
                     {"--bg", "--resume", s.id, "--permission-mode", "acceptEdits", message});
  if (r.ok) return Delivery{"resume", "Claude Code", false};
  ClearResume(key);
  return std::unexpected(r.missing ? Refused(kEngineMissing, kEngineMissingText)
                                   : Refused(kResumeFailed, kResumeFailedText));
}

Delivered CLITransport::DeliverAgy(const base::Context& ctx, const Session& s, const std::string& message) {
  if (!ValidUUID(s.id)) return std::unexpected(Refused(kNotLive, kNotLiveText));
  bool relayed = false;
  std::string relay_error;
  if (s.live || !s.resumable) {
    relayed = true;
    Run r = RunProgram(ctx, work_dir, "", relay_timeout, agy_bin,
                       {"--model", std::string(kAgyRelayModel), "--settings", AgyRelaySettings(),
                        "--disable-slash-commands", "--output-format", "stream-json", "-p",
                        AgyRelayPrompt(s.id, message)});
    if (r.missing) return std::unexpected(Refused(kEngineMissing, kEngineMissingText));
    if (r.ok && AgySendSucceeded(r.out)) return Delivery{"message", "Antigravity", s.busy};
    relay_error = AgySendError(r.out);
  }
  auto lock_held = [&] {
    if (is_agy_live) return is_agy_live(s.id);
    return !home.empty() && IsPresenceLocked(AgyPresenceFile(home, s.id));
  };
  bool resume = s.resumable &&
                (!s.live || (base::Contains(base::ToLower(relay_error), "not found") && !lock_held()));
  if (!resume) {
    return std::unexpected(relayed ? Refused(kRelayFailed, kRelayFailedText) : Refused(kNotLive, kNotLiveText));
  }
  std::string key = "agy:" + s.id;
  if (!TakeResume(key)) return std::unexpected(Refused(kResumeCooldown, kResumeCooldownText));
  std::optional<Resolved> cmd = ResolveCommand(agy_bin);
  if (!cmd) {
    ClearResume(key);
    return std::unexpected(Refused(kEngineMissing, kEngineMissingText));
  }
  base::ProcessOptions o;
  o.program = cmd->path;
  o.argv = {agy_bin, "--conversation", s.id, "-p", message};
  o.env_entries = std::move(cmd->env);
  o.dir = ResumeDir(s.cwd);
  o.in = o.out = o.err = base::Stdio::kNull;
  o.new_session = true;
  base::Status started;
  if (start_detached) {
    started = start_detached(o);
  } else if (auto pid = base::StartDetached(o); !pid) {
    started = std::unexpected(pid.error());
  }
  if (started) return Delivery{"resume", "Antigravity", false};
  ClearResume(key);
  return std::unexpected(started.error().Is(base::kNotExist) ? Refused(kEngineMissing, kEngineMissingText)
                                                             : Refused(kResumeFailed, kResumeFailedText));
}

}  // namespace fernwick::sessions
