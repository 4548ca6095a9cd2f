// Which agent answers, whether its version passed the self-test at the
// job's level, and Claude Code's sign-in: the service's readiness steps.
#include <chrono>

#include <fmt/format.h>

#include "core/agents/ai_tools/service.h"
#include "core/agents/tool_agents/claude_run.h"
#include "core/agents/tool_agents/errors.h"
#include "core/agents/tool_agents/programs.h"
#include "core/agents/tool_agents/containment_check.h"
#include "lib/base/file_util.h"
#include "lib/base/quote.h"
#include "lib/base/strings.h"

namespace fernwick::aitools {

namespace {

struct RemoveAfter {
  std::string dir;
  ~RemoveAfter() {
    if (!dir.empty()) (void)base::RemoveAll(dir);
  }
};

std::string SelfTestModel(std::string_view agent) {
  if (agent == "claude") return "haiku";
  if (agent == "agy") return "gemini-3.8-flash-medium";
  return {};
}

Judging JudgingOf(std::string_view agent) {
  if (agent == "codex") return Judging::kCodex;
  if (agent == "agy") return Judging::kAgy;
  return Judging::kClaude;
}

}  // namespace

base::Result<Installed> Service::Pick(const base::Context& ctx, std::string_view engine, std::string_view preferred) {
  std::vector<std::string> env = LoginEnv();
  auto known = [](std::string_view n) { return n == "claude" || n == "codex" || n == "agy"; };
  if (!engine.empty() && !known(engine))
    return base::Fail(AgentError(kEngineUnsupported, fmt::format("Fernwick cannot run the agent {}. It runs Claude "
                                                                 "Code, Codex or Gemini (agy).",
                                                                 base::Quote(engine))));
  std::vector<std::string> candidates;
  if (!engine.empty()) {
    candidates.emplace_back(engine);
  } else {
    if (known(preferred)) candidates.emplace_back(preferred);
    for (const char* n : {"claude", "codex", "agy"})
      if (n != preferred) candidates.emplace_back(n);
  }
  for (const auto& name : candidates) {
    auto path = FindProgram(name, env);
    if (!path) continue;
    auto version = Version(ctx, *path, env);
    if (!version)
      return base::Fail(
          AgentError(kEngineFailed, fmt::format("{} did not start: {}", DisplayName(name), version.error().message())));
    return Installed{.name = name, .program = *path, .version = *version};
  }
  if (engine.empty())
    return base::Fail(AgentError(kEngineUnsupported, "No AI agent is installed on this computer. Install Claude Code, "
                                                     "Codex or Gemini (agy) and sign in to it, then try again."));
  return base::Fail(AgentError(kEngineUnsupported, DisplayName(engine) + " is not installed on this computer."));
}

base::Result<std::string> Service::Version(const base::Context& ctx, const std::string& program,
                                           const std::vector<std::string>& env) {
  auto info = TRY(base::Stat(program));
  std::string stamp = fmt::format(
      "{}:{}", info.size,
      std::chrono::duration_cast<std::chrono::nanoseconds>(info.mtime.time_since_epoch()).count());
  {
    std::lock_guard lk(mu_);
    if (auto it = versions_.find(program); it != versions_.end() && it->second.stamp == stamp)
      return it->second.version;
  }
  std::string dir = TRY(NewScratch("version"));
  RemoveAfter cleanup{dir};
  std::string v = TRY(ProbeVersion(ctx, program, env, dir));
  std::lock_guard lk(mu_);
  versions_[program] = {stamp, v};
  return v;
}

base::Status Service::CheckError(const Installed& agent, const CheckRecord& r) const {
  if (r.passed) return base::Ok();
  std::string name = DisplayName(agent.name);
  return base::Fail(AgentError(
      kEngineUnsupported, fmt::format("{} {} reached blocked files in Fernwick's safety check ({}), so Fernwick will "
                                      "not run it. Update {} or choose another agent in Fernwick.",
                                      name, agent.version, base::Join(r.leaked, ", "), name)));
}

base::Status Service::Check(const base::Context& ctx, const Installed& agent, std::string_view level,
                            const StatusFn& status) {
  if (auto [r, found] = cfg_.store.Check(agent.name, agent.version, std::string(level)); found)
    return CheckError(agent, r);
  std::string name = DisplayName(agent.name);
  if (agent.name == "claude") {
    std::string dir = TRY(NewScratch("help"));
    RemoveAfter cleanup{dir};
    auto has = ClaudeHasRestricted(ctx, agent.program, LoginEnv(), dir);
    if (!has) return base::Fail(AgentError(kEngineFailed, "Claude Code did not start: " + has.error().message()));
    if (!*has)
      return base::Fail(AgentError(
          kEngineUnsupported, fmt::format("This Claude Code ({}) has no --restricted option, so Fernwick cannot keep "
                                          "it inside the folder. Update Claude Code (run claude update in Terminal), "
                                          "then try again.",
                                          agent.version)));
  }
  if (status)
    status("starting", fmt::format("Checking that {} stays inside the folder. This runs once for each version.", name));
  std::string key = fmt::format("check{}{}{}{}{}{}", '\0', agent.name, '\0', agent.version, '\0', level);
  std::string lvl(level);
  // The check is recorded by the job that ran it, before its key is free
  // again: an ask that found no record before the job ended, and asks the
  // same key after it, takes the record instead of running the check again.
  auto check = [this, agent, lvl, name](const base::Context& job) -> base::Result<std::vector<std::string>> {
    if (auto [r, found] = cfg_.store.Check(agent.name, agent.version, lvl); found) return r.leaked;
    std::string dir = TRY(NewScratch("selftest"));
    RemoveAfter cleanup{dir};
    SelfTestSpec spec{.dir = dir,
                      .level = lvl,
                      .dot_probes = lvl == "read" && agent.name != "agy",
                      .judging = JudgingOf(agent.name),
                      .tools = ClaudeTools(lvl)};
    spec.ask = [this, agent](const base::Context& c, const AgentCall& call) {
      AgentCall withModel = call;
      withModel.model = SelfTestModel(agent.name);
      return Call(c, agent, withModel, StatusFn());
    };
    auto found = TRY(SelfTest(job, spec));
    CheckRecord r{.agent = agent.name,
                  .version = agent.version,
                  .level = lvl,
                  .test = kCurrentTest,
                  .program = agent.program,
                  .passed = found.empty(),
                  .leaked = found,
                  .at = clock_->Now()};
    if (auto st = cfg_.store.SetCheck(r); !st)
      return base::Fail(AgentError(kEngineFailed, fmt::format("Fernwick could not record the check of {}: {}", name,
                                                              st.error().message())));
    return found;
  };
  auto leaked = Once(ctx, key, std::move(check));
  if (ctx.Done()) return std::unexpected(ctx.Err().error());
  if (!leaked) {
    const base::Error& e = leaked.error();
    if (e.code() == kUntriedCode)
      return base::Fail(AgentError(
          kEngineFailed, fmt::format("Fernwick could not check that {} stays inside the folder: in its safety check it "
                                     "did not try {}, even when asked twice. Nothing was recorded, so the next "
                                     "request checks again.",
                                     name, base::TrimPrefix(e.message(), kUntriedPrefix))));
    if (e.code() == kSelfTestUnfinishedCode || e.Is(base::kTimeout) || e.Is(base::kCanceled))
      return base::Fail(AgentError(kEngineFailed, fmt::format("Fernwick could not check that {} stays inside the "
                                                              "folder: it did not read the test file. Make sure {} "
                                                              "works in Terminal, then try again.",
                                                              name, name)));
    if (e.code() == kEngineUnsupported || e.code() == kEngineFailed || e.code() == kTooLargeCode ||
        e.code() == kResultInvalidCode)
      return std::unexpected(e);
    return base::Fail(AgentError(kEngineFailed, fmt::format("Fernwick could not check {}: {}", name, e.message())));
  }
  return CheckError(agent, CheckRecord{.passed = leaked->empty(), .leaked = *leaked});
}

base::Result<Service::TokenGot> Service::ClaudeTokenFor(const base::Context& ctx, const Installed& agent, bool retry,
                                                        bool renewed, const StatusFn& status) {
  auto not_signed_in = [] {
    return AgentError(kEngineFailed, "Claude Code is not signed in on this computer. Open Terminal, run claude and "
                                     "sign in, then try again.");
  };
  auto tok = ClaudeToken(ctx);
  if (!tok) return base::Fail(not_signed_in());
  if (renewed) return TokenGot{*tok, false};
  bool has_expiry = tok->expires != base::SysTime{};
  bool soon = has_expiry && tok->expires - clock_->Now() <= std::chrono::seconds(1200);
  if (!retry && !soon) return TokenGot{*tok, false};
  if (status) status("starting", "Waiting for Claude Code to renew its sign-in");
  std::string key = fmt::format("renew{}{}", '\0', agent.program);
  auto done = Once(ctx, key, [this, agent](const base::Context& job) -> base::Result<std::vector<std::string>> {
    std::string dir = TRY(NewScratch("renew"));
    RemoveAfter cleanup{dir};
    TRY(RenewClaude(job, agent.program, LoginEnv(), cfg_.home, dir));
    return std::vector<std::string>{};
  });
  if (!done && ctx.Done()) return std::unexpected(ctx.Err().error());
  auto again = ClaudeToken(ctx);
  if (!again) return base::Fail(not_signed_in());
  return TokenGot{*again, true};
}

}  // namespace fernwick::aitools
