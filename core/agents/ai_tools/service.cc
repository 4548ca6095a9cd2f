#include "core/agents/ai_tools/service.h"

#include "core/agents/clean_env/login_path.h"
#include "core/agents/tool_agents/agy_run.h"
#include "core/agents/tool_agents/claude_run.h"
#include "core/agents/tool_agents/codex_run.h"
#include "core/agents/tool_agents/errors.h"
#include "lib/base/filepath.h"

namespace fernwick::aitools {

// Two places per agent; a third caller waits for one.
struct Service::Slots {
  std::mutex mu;
  std::condition_variable cv;
  int used = 0;
};

Service::Service(ServiceConfig cfg, base::Clock* clock)
    : cfg_(std::move(cfg)), clock_(clock ? clock : &base::SystemClock()), life_(base::WithCancel(base::Background())) {}

Service::~Service() {
  Close();
  jobs_.Close();
  pool_.Close();
}

base::Context Service::Life() const {
  std::lock_guard lk(mu_);
  return base::WithCancel(life_);
}

void Service::Close() {
  std::lock_guard lk(mu_);
  life_.Cancel();
  life_ = base::WithCancel(base::Background());
}

base::Result<Token> Service::ClaudeToken(const base::Context& ctx) const {
  if (cfg_.claude_token) return cfg_.claude_token(ctx);
  return ReadClaudeToken(ctx, cfg_.home);
}

std::vector<std::string> Service::LoginEnv() const {
  return cfg_.login_env ? cfg_.login_env() : runner::OwnEnv();
}

base::Result<std::string> Service::NewScratch(std::string_view prefix) const {
  std::string dir = TRY(cfg_.scratch.NewCallDir(prefix));
  auto resolved = base::filepath::EvalSymlinks(dir);
  return resolved ? *resolved : dir;
}

base::Result<std::shared_ptr<void>> Service::Acquire(const base::Context& ctx, const std::string& agent,
                                                     const StatusFn& status) {
  std::shared_ptr<Slots> s;
  {
    std::lock_guard lk(mu_);
    auto& slot = slots_[agent];
    if (!slot) slot = std::make_shared<Slots>();
    s = slot;
  }
  std::unique_lock lk(s->mu);
  if (s->used >= 2) {
    lk.unlock();
    if (status)
      status("starting", DisplayName(agent) + " is busy with other requests. This one starts when one of them finishes.");
    uint64_t id = ctx.OnDone([s] {
      std::lock_guard g(s->mu);
      s->cv.notify_all();
    });
    lk.lock();
    s->cv.wait(lk, [&] { return s->used < 2 || ctx.Done(); });
    lk.unlock();
    ctx.RemoveOnDone(id);
    lk.lock();
    if (s->used >= 2) return std::unexpected(ctx.Err().error());
  }
  ++s->used;
  return std::shared_ptr<void>(nullptr, [s](void*) {
    std::lock_guard g(s->mu);
    --s->used;
    s->cv.notify_one();
  });
}

base::Result<AgentReply> Service::Call(const base::Context& ctx, const Installed& agent, const AgentCall& call,
                                       const StatusFn& status) {
  std::vector<std::string> env = LoginEnv();
  if (agent.name == "agy") return RunAgy(ctx, agent.program, env, cfg_.home, call);
  if (agent.name == "codex") return RunCodex(ctx, agent.program, env, cfg_.home, call);
  bool renewed = false;
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto got = ClaudeTokenFor(ctx, agent, attempt > 0, renewed, status);
    if (!got) return std::unexpected(got.error());
    renewed = renewed || got->renewed;
    auto reply = RunClaude(ctx, agent.program, env, got->token.access, call);
    if (reply || reply.error().code() != kSignInRefusedCode) return reply;
  }
  return base::Fail(AgentError(kEngineFailed, "Claude Code's sign-in has expired. Open Terminal, run claude and sign "
                                              "in again, then try again."));
}

base::Result<std::unique_ptr<Service>> NewService(Store store, const std::string& scratch_root, std::string home,
                                                  std::function<std::vector<std::string>()> login_env,
                                                  TokenFn token) {
  Scratch scratch = TRY(Scratch::Open(scratch_root));
  return std::make_unique<Service>(ServiceConfig{.store = std::move(store),
                                                 .scratch = std::move(scratch),
                                                 .home = std::move(home),
                                                 .login_env = std::move(login_env),
                                                 .claude_token = std::move(token)});
}

}  // namespace fernwick::aitools
