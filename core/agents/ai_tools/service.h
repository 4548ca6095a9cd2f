// The AI tools service as the core holds it: its record store, scratch
// folder, home, login environment and sign-in reader, the folder gate and
// git reading pool of its jobs, and the life of its agent runs. Close ends
// every run under way (their contexts come from Life) and leaves the
// service usable for later runs.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/agents/ai_tools/claude_token.h"
#include "core/agents/ai_tools/gate.h"
#include "core/agents/ai_tools/scratch.h"
#include "core/agents/ai_tools/store.h"
#include "core/agents/git_read/pool.h"
#include "lib/base/context.h"

namespace fernwick::aitools {

using TokenFn = std::function<base::Result<Token>(const base::Context& ctx)>;

struct ServiceConfig {
  Store store;
  Scratch scratch;
  std::string home;
  std::function<std::vector<std::string>()> login_env;
  TokenFn claude_token;  // unset: ReadClaudeToken with home
};

class Service {
 public:
  explicit Service(ServiceConfig cfg);
  ~Service();

  const ServiceConfig& cfg() const { return cfg_; }
  Gate& gate() { return gate_; }
  gitread::Pool& pool() { return pool_; }
  // A context for one agent run: it ends at Close.
  base::Context Life() const;
  // Ends every run under way; later runs get a fresh life.
  void Close();
  // The person's Claude Code sign-in through the configured reader.
  base::Result<Token> ClaudeToken(const base::Context& ctx) const;

 private:
  ServiceConfig cfg_;
  Gate gate_;
  gitread::Pool pool_{2};
  mutable std::mutex mu_;
  base::Context life_;
};

// Opens the scratch root (refusing one that is not private) and makes the
// service.
base::Result<std::unique_ptr<Service>> NewService(Store store, const std::string& scratch_root, std::string home,
                                                  std::function<std::vector<std::string>()> login_env,
                                                  TokenFn token = {});

}  // namespace fernwick::aitools
