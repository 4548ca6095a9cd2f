// The AI tools service: runs the person's own agent programs (claude,
// codex, agy) over one folder for a caller, held to that folder. It picks
// the agent from the login PATH, reads its version once per program file,
// lets a version work only after it passed the self-test at that level
// (recorded in the store), keeps Claude Code's sign-in fresh, runs at most
// two calls per agent at once, and checks every answer against the shape
// it was held to. Failures people see are errors with one of the codes of
// tool_agents/errors.h and a sentence for people.
//
// Self-tests and sign-in renewals are shared jobs: callers of one key share
// one run under the service's life, which Close cancels (the service stays
// usable). Calls themselves run under their callers' contexts.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/agents/ai_tools/claude_token.h"
#include "core/agents/ai_tools/gate.h"
#include "core/agents/ai_tools/prompt.h"
#include "core/agents/ai_tools/scratch.h"
#include "core/agents/ai_tools/sources.h"
#include "core/agents/ai_tools/store.h"
#include "core/agents/git_read/pool.h"
#include "core/agents/tool_agents/agent_call.h"
#include "lib/base/clock.h"
#include "lib/base/context.h"
#include "lib/base/thread_set.h"

namespace fernwick::aitools {

using TokenFn = std::function<base::Result<Token>(const base::Context& ctx)>;
// (stage, text): "starting", "working" or "collecting", and a sentence.
using StatusFn = std::function<void(std::string_view stage, std::string_view text)>;

struct ServiceConfig {
  Store store;
  Scratch scratch;
  std::string home;
  std::function<std::vector<std::string>()> login_env;  // unset: this process's environment
  TokenFn claude_token;                                 // unset: ReadClaudeToken with home
};

// The agent program that answers.
struct Installed {
  std::string name;     // "claude", "codex" or "agy"
  std::string program;  // absolute, links resolved
  std::string version;
};

struct FolderRequest {
  Request request;  // the prompt's part: request, instructions, schema, sources
  std::string tools, folder;  // carried, not read
  std::string engine;         // the agent the page asks for, may be empty
};

struct Job {
  std::string folder;
  std::string level;  // "read" or "change"
  FolderRequest request;
  std::string preferred;
  std::map<std::string, std::string> models;  // agent -> model
  StatusFn status;
  std::function<void()> started;
  PutFn put;
};

struct RunResult {
  std::string data;  // raw JSON of the answer's data
  std::vector<Source> sources;
  std::string engine, model;
};

struct AskJob {
  std::string app, folder, prompt, system;
  bool json = false;
  std::string agent, model;
  Starter* start = nullptr;
};

struct AskResult {
  std::string text, engine, model;
};

// The prompt of an app's ask about its folder.
std::string AskPrompt(std::string_view folder_name, const AskJob& job);

class Service {
 public:
  explicit Service(ServiceConfig cfg, base::Clock* clock = nullptr);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  const ServiceConfig& cfg() const { return cfg_; }
  const Store& store() const { return cfg_.store; }
  Gate& gate() { return gate_; }
  gitread::Pool& pool() { return pool_; }
  // A context that ends at Close.
  base::Context Life() const;
  // Ends every shared job under way; the service stays usable.
  void Close();
  base::Result<Token> ClaudeToken(const base::Context& ctx) const;

  base::Result<RunResult> Run(const base::Context& ctx, const Job& job);
  base::Result<AskResult> Ask(const base::Context& ctx, const AskJob& job);

  // Readiness, public for the tests and the probe.
  base::Result<Installed> Pick(const base::Context& ctx, std::string_view engine, std::string_view preferred);
  base::Status Check(const base::Context& ctx, const Installed& agent, std::string_view level,
                     const StatusFn& status);
  // A slot of the agent's two; the release runs on every way out.
  base::Result<std::shared_ptr<void>> Acquire(const base::Context& ctx, const std::string& agent,
                                              const StatusFn& status);
  base::Result<AgentReply> Call(const base::Context& ctx, const Installed& agent, const AgentCall& call,
                                const StatusFn& status);

 private:
  struct Flight;
  struct Slots;
  struct VersionSeen {
    std::string stamp, version;
  };
  struct TokenGot {
    Token token;
    bool renewed = false;
  };

  std::vector<std::string> LoginEnv() const;
  base::Result<std::string> NewScratch(std::string_view prefix) const;
  base::Result<std::string> Version(const base::Context& ctx, const std::string& program,
                                    const std::vector<std::string>& env);
  base::Status CheckError(const Installed& agent, const CheckRecord& r) const;
  base::Result<TokenGot> ClaudeTokenFor(const base::Context& ctx, const Installed& agent, bool retry, bool renewed,
                                        const StatusFn& status);
  using FlightJob = std::function<base::Result<std::vector<std::string>>(const base::Context&)>;
  base::Result<std::vector<std::string>> Once(const base::Context& ctx, const std::string& key, FlightJob job);

  ServiceConfig cfg_;
  base::Clock* clock_;
  Gate gate_;
  gitread::Pool pool_{2};
  mutable std::mutex mu_;
  base::Context life_;
  std::map<std::string, std::shared_ptr<Slots>> slots_;
  std::map<std::string, std::shared_ptr<Flight>> flights_;
  std::map<std::string, VersionSeen> versions_;
  base::ThreadSet jobs_{16};
};

// Opens the scratch root (refusing one that is not private, emptying it)
// and makes the service.
base::Result<std::unique_ptr<Service>> NewService(Store store, const std::string& scratch_root, std::string home,
                                                  std::function<std::vector<std::string>()> login_env,
                                                  TokenFn token = {});

}  // namespace fernwick::aitools
