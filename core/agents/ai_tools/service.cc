#include "core/agents/ai_tools/service.h"

namespace fernwick::aitools {

Service::Service(ServiceConfig cfg) : cfg_(std::move(cfg)), life_(base::WithCancel(base::Background())) {}

Service::~Service() {
  Close();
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
