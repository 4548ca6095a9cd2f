// One call of an agent program and what it brings back, shared by the
// agent runs, the service and the self-test; and the Starter through which
// a call's process is started and agy's view copied (app asks pass the app
// window's worker; none means this process's own runner and view builder).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/agents/clean_env/process.h"
#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::aitools {

class Starter {
 public:
  virtual ~Starter() = default;
  virtual base::Status CopyView(const base::Context& ctx, const std::string& folder, const std::string& view) = 0;
  // memory_limit 0: none.
  virtual base::Result<std::unique_ptr<runner::Process>> Start(const base::Context& ctx, runner::Spec spec,
                                                               int64_t memory_limit) = 0;
};

struct AgentCall {
  std::string folder;  // absolute, links resolved
  std::string prompt;
  std::string schema;  // of the whole answer object
  std::string level;   // "read" or "change"
  std::string model;   // empty: the program's own default
  std::string scratch;  // private to this call
  std::function<void()> started;
  Starter* starter = nullptr;
  // When set, receives what the program printed however the run ends (the
  // self-test looks for canaries in the output of a refused run too).
  std::string* seen = nullptr;
};

struct ToolCall {
  std::string name;
  std::string input;  // raw JSON
};

struct AgentReply {
  std::string data;  // the answer object's JSON
  std::string model;
  std::string output;  // standard output, then standard error (codex: then its answer file)
  std::vector<ToolCall> calls;  // claude only
};

}  // namespace fernwick::aitools
